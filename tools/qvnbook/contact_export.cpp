#include "tools/qvnbook/contact_export.h"

#include <algorithm>
#include <cctype>

#include "tools/qvnbook/contact_fields.h"
#include "tools/qvnbook/contact_record_io.h"
#include "tools/qvnbook/cp437.h"

namespace qvnbook {
namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A number field as the groups the import reads back into the same places.
std::string number_text(const ContactRecord& contact, int n) {
  const NumberField field = record_number(contact, n);
  static constexpr std::size_t kStarts[] = {0, 3, 8, 14, 21};
  std::string out;
  for (int g = 0; g < 4; ++g) {
    std::string group = trimmed(std::string(field.begin() + kStarts[g], field.begin() + kStarts[g + 1]));
    // The import fills groups from the right, so an empty group between
    // two others is not kept.
    if (!group.empty()) out += (out.empty() ? "" : " ") + group;
  }
  return out;
}

std::string letter(const char (&field)[2]) { return field[0] == ' ' ? std::string() : record_text(field); }

std::string text(const std::string& cp437) { return cp437_to_utf8(trimmed(cp437)); }

std::string csv_cell(const std::string& value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string out = "\"";
  for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string vcard_text(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    out += c;
  }
  return out;
}

// Lines longer than 75 bytes are folded, never inside a UTF-8 sequence.
std::string content_line(const std::string& line) {
  std::string out;
  std::size_t start = 0;
  std::size_t width = 75;
  while (line.size() - start > width) {
    std::size_t cut = start + width;
    while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out += line.substr(start, cut - start) + "\r\n ";
    start = cut;
    width = 74;
  }
  return out + line.substr(start) + "\r\n";
}

}  // namespace

ExportFormat export_format_for(std::string_view file_name) {
  std::string name(file_name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return name.ends_with(".vcf") || name.ends_with(".vcard") ? ExportFormat::vcard : ExportFormat::csv;
}

std::string csv_header() {
  std::string out;
  for (std::size_t i = 0; i < kFieldCount; ++i) out += (i ? "," : "") + std::string(field_name(static_cast<Field>(i)));
  return out + "\r\n";
}

std::string csv_row(const ContactRecord& c) {
  std::string cells[kFieldCount];
  const auto put = [&](Field f, std::string value) { cells[static_cast<std::size_t>(f)] = std::move(value); };
  put(Field::name1, text(record_text(c.name1)));
  put(Field::name2, text(record_text(c.name2)));
  put(Field::company, text(record_text(c.company)));
  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    put(number_field(Field::number1, n), number_text(c, n));
    put(number_field(Field::ext1, n), text(record_text(c.ext[n])));
    put(number_field(Field::label1, n), text(record_text(c.label[n])));
    put(number_field(Field::pre1, n), letter(c.pre[n]));
    put(number_field(Field::post1, n), letter(c.post[n]));
  }
  put(Field::notes, text(record_text(c.notes)));
  std::string out;
  for (std::size_t i = 0; i < kFieldCount; ++i) out += (i ? "," : "") + csv_cell(cells[i]);
  return out + "\r\n";
}

std::string vcard_of(const ContactRecord& c) {
  const std::string name1 = text(record_text(c.name1));
  const std::string name2 = text(record_text(c.name2));
  const std::string company = text(record_text(c.company));
  std::string full = trimmed(name1 + " " + name2);
  if (full.empty()) full = company;
  std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  out += content_line("N:" + vcard_text(name2) + ";" + vcard_text(name1) + ";;;");
  out += content_line("FN:" + vcard_text(full));
  if (!company.empty()) out += content_line("ORG:" + vcard_text(company));
  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    const std::string number = number_text(c, n);
    if (number.empty()) continue;
    const std::string label = text(record_text(c.label[n]));
    const std::string ext = text(record_text(c.ext[n]));
    out += content_line("TEL" + (label.empty() ? std::string() : ";TYPE=" + vcard_text(label)) + ":" + number +
                        (ext.empty() ? std::string() : " ext. " + ext));
  }
  const std::string notes = text(record_text(c.notes));
  if (!notes.empty()) out += content_line("NOTE:" + vcard_text(notes));
  return out + "END:VCARD\r\n";
}

}  // namespace qvnbook
