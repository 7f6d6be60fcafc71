#include "tools/qvnbook/cp437.h"

#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qvnbook {
namespace {

// The code page's upper half as glibc's iconv knows it, and the reverse
// lookup sorted by code point.
class Cp437Table {
 public:
  Cp437Table() {
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP437");
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      std::uint32_t out = 0;
      char* in_ptr = &in;
      char* out_ptr = reinterpret_cast<char*>(&out);
      std::size_t in_left = 1, out_left = sizeof out;
      iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
      upper_[b - 0x80] = static_cast<char32_t>(out);
      reverse_[b - 0x80] = {static_cast<char32_t>(out), static_cast<char>(b)};
    }
    iconv_close(cd);
    std::sort(reverse_.begin(), reverse_.end());
  }
  char32_t upper(std::uint8_t byte) const { return upper_[byte - 0x80]; }
  std::optional<char> byte_of(char32_t cp) const {
    if (cp < 0x80) return static_cast<char>(cp);
    const auto it = std::lower_bound(reverse_.begin(), reverse_.end(), cp,
                                     [](const std::pair<char32_t, char>& entry, char32_t c) { return entry.first < c; });
    if (it == reverse_.end() || it->first != cp) return std::nullopt;
    return it->second;
  }

 private:
  std::array<char32_t, 128> upper_{};
  std::array<std::pair<char32_t, char>, 128> reverse_{};
};

const Cp437Table& table() {
  static const Cp437Table instance;
  return instance;
}

// ICU's romanisation, then plain ASCII for what it leaves accented, then the
// few signs of contact exports that Latin-ASCII keeps as they are.
class Romaniser {
 public:
  Romaniser() {
    UErrorCode status = U_ZERO_ERROR;
    latin_.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    UParseError where{};
    signs_.reset(icu::Transliterator::createFromRules(
        "qvnbook-signs", icu::UnicodeString::fromUTF8("'€' > EUR; '™' > TM; '№' > No;"), UTRANS_FORWARD, where,
        status));
    nfc_ = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU's transliterators cannot be loaded");
  }
  void romanise(icu::UnicodeString& text) const {
    latin_->transliterate(text);
    signs_->transliterate(text);
  }
  icu::UnicodeString composed(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = nfc_->normalize(text, status);
    return U_FAILURE(status) ? text : out;
  }

 private:
  std::unique_ptr<icu::Transliterator> latin_;
  std::unique_ptr<icu::Transliterator> signs_;
  const icu::Normalizer2* nfc_ = nullptr;
};

const Romaniser& romaniser() {
  static const Romaniser instance;
  return instance;
}

bool is_greek(char32_t cp) { return (cp >= 0x0370 && cp <= 0x03FF) || (cp >= 0x1F00 && cp <= 0x1FFF); }

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), length, 4, static_cast<UChar32>(cp), error);
  if (!error) out.append(bytes, static_cast<std::size_t>(length));
}

void append_fitted(Cp437Text& out, const icu::UnicodeString& text) {
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 cp = text.char32At(i);
    i += U16_LENGTH(cp);
    const auto byte = table().byte_of(static_cast<char32_t>(cp));
    if (byte) {
      out.text += *byte;
    } else {
      out.lost = true;
    }
  }
}

}  // namespace

std::size_t utf8_fault(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const std::int32_t start = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, length, cp);
    if (cp < 0) return static_cast<std::size_t>(start);
  }
  return std::string_view::npos;
}

Cp437Text to_cp437(std::string_view utf8) {
  Cp437Text out;
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
    out.text = std::string(utf8);
    return out;
  }
  out.lost = utf8_fault(utf8) != std::string_view::npos;
  const icu::UnicodeString text = romaniser().composed(
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size()))));
  icu::UnicodeString run;
  const auto flush = [&] {
    if (run.isEmpty()) return;
    romaniser().romanise(run);
    append_fitted(out, run);
    out.transliterated = true;
    run.remove();
  };
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 cp = text.char32At(i);
    i += U16_LENGTH(cp);
    const auto byte = is_greek(static_cast<char32_t>(cp)) ? std::nullopt : table().byte_of(static_cast<char32_t>(cp));
    if (cp == 0xFFFD) {
      flush();
    } else if (byte) {
      flush();
      out.text += *byte;
    } else {
      run.append(cp);
    }
  }
  flush();
  return out;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      append_utf8(out, table().upper(byte));
    }
  }
  return out;
}

}  // namespace qvnbook
