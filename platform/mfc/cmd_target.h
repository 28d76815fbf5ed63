// CCmdTarget and message maps: a static table per class that dispatches commands by control
// identifier and notification code, and other messages by number, to member functions. A class's
// table is searched first, then its base class's.
#pragma once

#include "platform/mfc/user_types.h"

class CCmdTarget;
class CWnd;

using AFX_PMSG = void (CCmdTarget::*)();
#define afx_msg

// How an entry's member function is called.
enum AfxSig : UINT {
  AfxSig_end = 0,
  AfxSig_vv,   // void ()
  AfxSig_lwl,  // LRESULT (WPARAM, LPARAM)
  AfxSig_vw,   // void (UINT_PTR)
  AfxSig_hv,   // HCURSOR ()
};

// The member function of an entry, the member named by the entry's signature.
union AFX_HANDLER {
  AFX_PMSG command;
  LRESULT (CWnd::*byMessage)(WPARAM, LPARAM);
  void (CWnd::*byTimer)(UINT_PTR);
  HCURSOR (CWnd::*byIcon)();
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  UINT nSig;
  AFX_HANDLER pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // Runs the handler of command `id` with notification `code`; whether one was found.
  virtual BOOL OnCmdMsg(UINT id, int code);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The first entry for the message, notification code and identifier, searching the bases last.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                       \
  }                                                   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    using ThisClass [[maybe_unused]] = theClass;      \
    using TheBaseClass = baseClass;                   \
    static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define END_MESSAGE_MAP()                                                                      \
  {                                                                                            \
    0, 0, 0, 0, AfxSig_end, {                                                                  \
      nullptr                                                                                  \
    }                                                                                          \
  }                                                                                            \
  }                                                                                            \
  ;                                                                                            \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]}; \
  return &messageMap;                                                                          \
  }

#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_CONTROL(code, id, memberFxn) \
  {WM_COMMAND,                          \
   static_cast<UINT>(code),             \
   static_cast<UINT>(id),               \
   static_cast<UINT>(id),               \
   AfxSig_vv,                           \
   {.command = static_cast<AFX_PMSG>(memberFxn)}},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message),         \
   0,                                  \
   0,                                  \
   0,                                  \
   AfxSig_lwl,                         \
   {.byMessage = static_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(memberFxn)}},
#define ON_WM_TIMER()      \
  {WM_TIMER, 0,         0, \
   0,        AfxSig_vw, {.byTimer = static_cast<void (CWnd::*)(UINT_PTR)>(&ThisClass::OnTimer)}},
#define ON_WM_PAINT() \
  {WM_PAINT,          \
   0,                 \
   0,                 \
   0,                 \
   AfxSig_vv,         \
   {.command = static_cast<AFX_PMSG>(static_cast<void (CWnd::*)()>(&ThisClass::OnPaint))}},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON,          \
   0,                         \
   0,                         \
   0,                         \
   AfxSig_hv,                 \
   {.byIcon = static_cast<HCURSOR (CWnd::*)()>(&ThisClass::OnQueryDragIcon)}},
