/*
 * Checks the translation of locale ids into language tags, of POSIX locale names into locale ids,
 * and the choice of the default locale from the environment. The fixture creates the service
 * through COM, and its Tag helper turns either a result or a failure into text, so one string
 * comparison covers both. LocaleEnvironment keeps the process-wide variables of one test from
 * leaking into the next.
 */
#include "platform/mlang/mlang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/win32/strings.h"

namespace {

// Sets the three locale variables for one test and puts the old values back.
class LocaleEnvironment {
 public:
  // Copies the values, because the pointers from getenv may not survive a later setenv. had_ keeps
  // an unset variable apart from one set to the empty string, as both are saved as "".
  LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      had_[i] = value != nullptr;
      saved_[i] = value != nullptr ? value : "";
    }
  }
  ~LocaleEnvironment() {
    for (int i = 0; i < 3; ++i)
      Set(kNames[i], had_[i] ? saved_[i].c_str() : nullptr);
  }
  // A null argument removes the variable, while "" sets it to an empty value.
  void Use(const char* all, const char* messages, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }

 private:
  static void Set(const char* name, const char* value) {
    // The 1 makes setenv replace a value that is already there.
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  bool had_[3];
  std::string saved_[3];
};

class MultiLanguageService : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr,
                               CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                               IID_IMultiLanguage, reinterpret_cast<void**>(&service_)),
              S_OK);
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no service. The
    // release comes before CoUninitialize, while COM is still initialised.
    if (service_ != nullptr)
      service_->Release();
    CoUninitialize();
  }
  // The tag as UTF-8, or the failure as text.
  std::string Tag(LCID locale) {
    // Starts as a non-null junk value, so the null check after a failure proves that the call
    // itself cleared the pointer.
    BSTR tag = reinterpret_cast<BSTR>(1);
    const HRESULT hr = service_->GetRfc1766FromLcid(locale, &tag);
    if (FAILED(hr)) {
      EXPECT_EQ(tag, nullptr);
      return "failed " + std::to_string(hr);
    }
    std::string text;
    // The length comes from the BSTR's own prefix, not from a search for a terminator. The string
    // belongs to the caller, who frees it below.
    EXPECT_TRUE(WideToUtf8(std::u16string(tag, SysStringLen(tag)), &text));
    SysFreeString(tag);
    return text;
  }

  IMultiLanguage* service_ = nullptr;
  LocaleEnvironment environment_;
};

}  // namespace

// The low ten bits of a language id are the primary language and the next six the sublanguage.
// 0x0C0A and 0x040A thus share primary language 0x0A with sublanguages 3 and 1, and both give
// "es-es".
TEST_F(MultiLanguageService, GivesTheTagsOfTheCommonLocales) {
  struct Case {
    LCID locale;
    const char* tag;
  } cases[] = {
      {0x0409, "en-us"},
      {0x0809, "en-gb"},
      {0x0407, "de-de"},
      {0x040C, "fr-fr"},
      {0x0C0A, "es-es"},
      {0x040A, "es-es"},
      {0x0410, "it-it"},
      {0x0411, "ja-jp"},
      {0x0804, "zh-cn"},
      {0x0404, "zh-tw"},
      {0x0412, "ko-kr"},
      {0x0416, "pt-br"},
      {0x0816, "pt-pt"},
      {0x0419, "ru-ru"},
      {0x0413, "nl-nl"},
      {0x041D, "sv-se"},
      {0x0406, "da-dk"},
      {0x0414, "nb-no"},
      {0x040B, "fi-fi"},
      {0x0415, "pl-pl"},
      {0x0405, "cs-cz"},
      {0x040E, "hu-hu"},
      {0x041F, "tr-tr"},
      {0x0408, "el-gr"},
      {0x040D, "he-il"},
      {0x0401, "ar-sa"},
      {0x041E, "th-th"},
      {0x0C0C, "fr-ca"},
      {0x0C07, "de-at"},
      {0x0422, "uk-ua"},
      {0x042A, "vi-vn"},
      {0x0439, "hi-in"},
      {0x241A, "sr-latn-rs"},
      // A sort order in the high bits does not change the language; a neutral one is the language.
      {0x00010407, "de-de"},
      {0x0007, "de"},
      {0x0009, "en"},
      {0x000A, "es"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tag(c.locale), c.tag) << std::hex << c.locale;
}

TEST_F(MultiLanguageService, RefusesUnknownLocalesAndAMissingOutAddress) {
  // 0x7C09 has the known primary language 9 but sublanguage 0x1F. 0x00100409 is U.S. English with
  // bit 20 set, above the four bits of the sort order, so it is refused where 0x00010407 is
  // accepted.
  for (LCID unknown : {0x1234u, 0x0BFFu, 0x7C09u, 0x00100409u, 0xFFFFFFFFu})
    EXPECT_EQ(Tag(unknown), "failed " + std::to_string(E_FAIL)) << std::hex << unknown;
  EXPECT_EQ(service_->GetRfc1766FromLcid(0x0409, nullptr), E_INVALIDARG);
}

TEST_F(MultiLanguageService, ResolvesTheDefaultLocalesFromTheEnvironment) {
  // SetUp created the service before this change, so a default fixed at creation would not pass.
  // With the other two variables removed, LANG decides.
  environment_.Use(nullptr, nullptr, "fr_CA.UTF-8");
  EXPECT_EQ(Tag(LOCALE_SYSTEM_DEFAULT), "fr-ca");
  EXPECT_EQ(Tag(LOCALE_USER_DEFAULT), "fr-ca");
  EXPECT_EQ(Tag(GetSystemDefaultLCID()), "fr-ca");
}

TEST_F(MultiLanguageService, IsAComObjectOfItsOwn) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(service_->QueryInterface(IID_IUnknown,
                                     reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf())),
            S_OK);
  void* other = nullptr;
  EXPECT_EQ(service_->QueryInterface(MakeGuid("00000000-1111-2222-3333-444444444444"), &other),
            E_NOINTERFACE);
  // Outside an initialised apartment the service cannot be created.
  CoUninitialize();
  IMultiLanguage* second = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IMultiLanguage, reinterpret_cast<void**>(&second)),
            CO_E_NOTINITIALIZED);
  // Restores the initialisation that TearDown's CoUninitialize will undo.
  CoInitialize(nullptr);
}

// The character set after the dot and modifiers such as "@euro" do not matter, but a script
// modifier does: "sr_RS" gives 0x281A and "sr_RS@latin" 0x241A. An unknown territory falls back to
// the language, so "de_XX" is 0x0407, and an unknown language, like an empty or null name, falls
// back to 0x0409.
TEST(LcidFromPosixLocale, MapsLanguageTerritoryAndScript) {
  struct Case {
    const char* name;
    LCID locale;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407},
      {"de_AT.UTF-8", 0x0C07},
      {"en_GB.ISO-8859-1", 0x0809},
      {"en_US", 0x0409},
      {"fr_CA.utf8", 0x0C0C},
      {"es_ES@euro", 0x0C0A},
      {"pt_BR.UTF-8", 0x0416},
      {"pt_PT", 0x0816},
      {"zh_TW.UTF-8", 0x0404},
      {"zh_CN.GB18030", 0x0804},
      {"ja_JP.eucJP", 0x0411},
      {"ko_KR.UTF-8", 0x0412},
      {"sr_RS", 0x281A},
      {"sr_RS@latin", 0x241A},
      {"uz_UZ@cyrillic", 0x0843},
      {"nb_NO.UTF-8", 0x0414},
      {"no_NO", 0x0414},
      {"iw_IL", 0x040D},
      {"DE_de", 0x0407},
      {"de", 0x0407},
      {"de_XX.UTF-8", 0x0407},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"", 0x0409},
      {"xx_YY", 0x0409},
      {"_", 0x0409},
      {"@", 0x0409},
      {nullptr, 0x0409},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LcidFromPosixLocale(c.name), c.locale) << (c.name ? c.name : "(null)");
}

// An empty variable counts as unset, so the Japanese LANG is reached past two empty ones. "C"
// counts as set: in LC_ALL it gives 0x0409 although LANG asks for German.
TEST(GetSystemDefaultLCID, TakesLcAllThenLcMessagesThenLang) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    LCID locale;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0x0409},
      {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", 0x040C},
      {"it_IT.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 0x0410},
      {"", "", "ja_JP.UTF-8", 0x0411},
      {"C", nullptr, "de_DE.UTF-8", 0x0409},
      {"POSIX", nullptr, nullptr, 0x0409},
  };
  // One object serves all rows: Use sets or removes all three variables each time, so nothing
  // carries over from the row before, and the old values return at the end.
  LocaleEnvironment environment;
  for (const auto& c : cases) {
    environment.Use(c.all, c.messages, c.lang);
    EXPECT_EQ(GetSystemDefaultLCID(), c.locale)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}
