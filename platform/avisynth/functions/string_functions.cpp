// String script functions: RevStr, FillStr, StrCmp, StrCmpi, Ord, Chr, Time, HexValue and Hex.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/functions/functions.h"

namespace avs {

namespace {

// Strings longer than this are refused rather than built.
constexpr int64_t kMaxString = 1 << 24;

// The clock Time() reads: VANTREL_AVS_CLOCK (seconds since 1970) when set, so that runs can be
// reproduced, else now.
time_t ScriptClock() {
  // strtoll yields 0 for text that does not start with a number, so such a setting means the start
  // of 1970.
  if (const char* fixed = std::getenv("VANTREL_AVS_CLOCK"))
    return static_cast<time_t>(std::strtoll(fixed, nullptr, 10));
  return std::time(nullptr);
}

// strftime with '#' flags: "%#d" drops leading zeros, "%#c" and "%#x" give the long forms.
std::string FormatTime(const std::string& format, const std::tm& tm) {
  // Each code is formatted on its own so that the '#' flag can be handled here, as standard
  // strftime does not have it.
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the very end has no code to go with it and is copied as it stands.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    // A '#' counts as a flag only if a code follows it; "%#" at the end is refused below as an
    // unknown code.
    bool hash = format[i + 1] == '#' && i + 2 < format.size();
    char code = format[i + (hash ? 2 : 1)];
    i += hash ? 2 : 1;
    // Codes are checked first because strftime's behaviour is undefined for ones it does not know.
    if (!std::strchr("aAbBcdHIjmMpSUwWxXyYzZ%", code))
      throw Error(std::string("Time: unknown format code %") + code);
    std::string spec = std::string("%") + code;
    if (hash && code == 'c')
      spec = "%A, %B %d, %Y %H:%M:%S";
    if (hash && code == 'x')
      spec = "%A, %B %d, %Y";
    char buffer[256];
    size_t n = std::strftime(buffer, sizeof buffer, spec.c_str(), &tm);
    std::string piece(buffer, n);
    // Only numeric codes lose their zeros: "05" becomes "5", and "00" becomes "0" rather than
    // nothing.
    if (hash && std::strchr("dHIjmMSUwWy", code)) {
      size_t zeros = piece.find_first_not_of('0');
      piece = zeros == std::string::npos ? "0" : piece.substr(zeros);
    }
    out += piece;
  }
  return out;
}

}  // namespace

void RegisterStringFunctions(FunctionTable& t) {
  t.Add("RevStr", "s", [](const Arguments& a, Environment&) {
    std::string s = a[0].AsString();
    return Value(std::string(s.rbegin(), s.rend()));
  });
  t.Add("FillStr", "i[]s", [](const Arguments& a, Environment&) {
    const std::string piece = a[1].StringOr(" ");
    const int64_t n = a[0].AsInt();
    if (n < 0)
      throw Error("FillStr: the count must not be negative");
    // Multiplied in 64 bits and tested before anything is built, so a huge count costs no memory.
    if (n * int64_t(piece.size()) > kMaxString)
      throw Error("FillStr: the string would be too long");
    std::string out;
    for (int64_t i = 0; i < n; ++i)
      out += piece;
    return Value(out);
  });
  t.Add("StrCmp", "ss", [](const Arguments& a, Environment&) {
    // Only the sign of the result carries meaning, and the comparison ends at the first zero byte.
    return Value(std::strcmp(a[0].AsString().c_str(), a[1].AsString().c_str()));
  });
  t.Add("StrCmpi", "ss", [](const Arguments& a, Environment&) {
    return Value(strcasecmp(a[0].AsString().c_str(), a[1].AsString().c_str()));
  });
  t.Add("Ord", "s", [](const Arguments& a, Environment&) {
    const std::string& s = a[0].AsString();
    // Read as unsigned, so bytes above 127 give 128 to 255 instead of negative numbers. An empty
    // string gives 0.
    return Value(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0])));
  });
  t.Add("Chr", "i", [](const Arguments& a, Environment&) {
    // Only the low byte counts: 321 gives the same "A" as 65.
    return Value(std::string(1, static_cast<char>(a[0].AsInt() & 255)));
  });
  t.Add("Time", "s", [](const Arguments& a, Environment&) {
    time_t now = ScriptClock();
    std::tm tm{};
    // The _r form fills the local tm instead of a buffer shared by the whole process.
    localtime_r(&now, &tm);
    return Value(FormatTime(a[0].AsString(), tm));
  });
  t.Add("HexValue", "s", [](const Arguments& a, Environment&) {
    uint32_t v = 0;
    for (char c : a[0].AsString()) {
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      // Reading stops at the first character that is no hex digit, so "1Fz" gives 31, and "" or
      // "$FF" give 0.
      if (digit < 0)
        break;
      v = v * 16 + static_cast<uint32_t>(digit);
    }
    // More than eight digits keep the low 32 bits, and values from 80000000 up come out negative:
    // "FFFFFFFF" is -1.
    return Value(static_cast<int>(v));
  });
  t.Add("Hex", "i", [](const Arguments& a, Environment&) {
    char buffer[16];
    // Negative numbers print as their 32-bit pattern, so -1 gives "FFFFFFFF", which HexValue reads
    // back as -1.
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(a[0].AsInt()));
    return Value(std::string(buffer));
  });
}

}  // namespace avs
