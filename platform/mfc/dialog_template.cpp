/*
 * Keeps a process-wide table of dialog templates by identifier, with a mutex held during each
 * registration and lookup.
 */
#include "platform/mfc/dialog_template.h"

#include <map>
#include <mutex>

namespace {

struct TemplateTable {
  std::mutex mutex;
  std::map<UINT, DialogTemplate> templates;
};

TemplateTable& Templates() {
  static TemplateTable table;
  return table;
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) {
  TemplateTable& table = Templates();
  std::lock_guard lock(table.mutex);
  // Copies the template, but its title, typeface and captions remain pointers and must outlive the
  // entry.
  table.templates.insert_or_assign(dialogTemplate.id, dialogTemplate);
}

const DialogTemplate* FindDialogTemplate(UINT id) {
  TemplateTable& table = Templates();
  std::lock_guard lock(table.mutex);
  auto it = table.templates.find(id);
  // The pointer stays valid after unlocking, since map nodes do not move and no entry is erased.
  return it == table.templates.end() ? nullptr : &it->second;
}
