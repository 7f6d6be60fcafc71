#include "tools/qvnbook/qvnbook_tool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <functional>
#include <ostream>

#include "tools/qvnbook/address_book.h"
#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/command_line.h"
#include "tools/qvnbook/config_options.h"
#include "tools/qvnbook/contact_record_io.h"
#include "tools/qvnbook/contact_source.h"
#include "tools/qvnbook/contact_view.h"
#include "tools/qvnbook/cp437.h"
#include "tools/qvnbook/contact_export.h"
#include "tools/qvnbook/host_file.h"
#include "tools/qvnbook/book_text.h"
#include "tools/qvnbook/international_number.h"
#include "tools/qvnbook/text_input.h"

namespace qvnbook {
namespace {

constexpr const char* kOverview =
    "usage: qvnbook COMMAND ARGUMENTS\n"
    "Makes and keeps the address book that the dialer reads: QUORV.CFG, QUORV.DAT,\n"
    "QUORV.IDX (name order) and QUORV.CDX (company order) in one directory.\n"
    "\n"
    "  import FILE DIR    make a new address book from a CSV or vCard file\n"
    "  add DIR            add one contact\n"
    "  delete DIR KEY     delete one contact\n"
    "  list DIR           list the contacts in index order\n"
    "  show DIR KEY       show one contact as the dialer shows it\n"
    "  check DIR          check both indexes and the contacts they point at\n"
    "  config DIR         show or change the settings of QUORV.CFG\n"
    "  export DIR FILE    write the contacts to a CSV or vCard file\n"
    "  compact DIR        drop deleted records and rebuild both indexes\n"
    "\n"
    "DIR may be left out when the environment variable QVNK names the book's\n"
    "folder on this computer.\n"
    "Run \"qvnbook COMMAND --help\" (or -h) for the options of a command;\n"
    "\"qvnbook --version\" shows the version.\n";

constexpr const char* kSettingsHelp =
    "  --port N         the modem's serial port, 1 to 4 (default 1)\n"
    "  --init TEXT      modem init string, up to 24 characters (ATE0Q0M1X4V1)\n"
    "  --prefix TEXT    dial prefix, up to 4 characters (ATDT)\n"
    "  --order ORDER    browse in name or company order (name)\n"
    "  --log, --no-log  log calls in QUORV.LOG or not (not)\n"
    "  --pre X=TEXT     pre-dial string of the letter X, A to H, up to 24 characters\n"
    "  --post X=TEXT    post-dial string of the letter X, I to P, up to 24 characters\n"
    "--pre and --post may be given once for each letter.\n";

constexpr const char* kImportHelp =
    "usage: qvnbook import FILE DIR [options]\n"
    "Reads FILE and writes a new address book in DIR (made when missing). FILE is\n"
    "vCard 2.1, 3.0 or 4.0 when it begins with BEGIN:VCARD or is named *.vcf, else\n"
    "CSV whose header row names its columns, in any order and case:\n"
    "  name1 name2 company number1-4 ext1-4 label1-4 pre1-4 post1-4 notes\n"
    "or the columns of phone and mail program exports (First Name, Middle Name,\n"
    "Last Name, Organization Name, Mobile Phone, Phone 1 - Label, Phone 1 - Value,\n"
    "...); phonetic names and other columns are not read, with one note. The CSV\n"
    "delimiter, a comma, semicolon or tab, is told from the header line.\n"
    "name1 is the first name (14 characters), name2 the family name (33), company\n"
    "45, label a number's short text (5), ext its extension (4), notes 106. A number\n"
    "is up to four groups separated by blanks, such as 1 212 555-1234. pre is a\n"
    "pre-dial letter A-H, post a post-dial letter I-P, Z asks when dialling.\n"
    "A number in international form (+44 20 7946 0958) is stored as the digits\n"
    "dialled from your country, each with a warning.\n"
    "What does not fit is fitted and said, one warning per contact and field: texts\n"
    "cut, characters outside code page 437 written in Latin letters, numbers\n"
    "regrouped, extensions (ext, x, #) moved, numbers past the fourth left out.\n"
    "A run that writes no contact from a file that holds some fails.\n"
    "\n"
    "  --strict          refuse the whole file on any such fault; nothing is written\n"
    "  --force           replace the address book that DIR holds\n"
    "  --charset NAME    the file's character set, any name iconv knows (cp1252,\n"
    "                    latin1, cp850, cp437, ...); UTF-8 by default, UTF-16 by its\n"
    "                    byte order mark\n"
    "  --delimiter C     the CSV delimiter: , ; or tab\n"
    "  --country CC      the country you dial from (ISO 3166: US, GB, DE, ...),\n"
    "                    saved with the book for the next import; by default the\n"
    "                    saved one, else your locale's\n"
    "  --keep-plus       store international numbers as written without the +\n"
    "  --warnings all    show every warning, not only the first 20\n"
    "  --report FILE     write every warning to FILE as well\n"
    "When DIR is left out, QVNK names it if it names a folder.\n";

constexpr const char* kAddHelp =
    "usage: qvnbook add DIR [fields]\n"
    "Adds one contact at the end of QUORV.DAT and to both indexes. Fields, as the\n"
    "import columns (see qvnbook import --help):\n"
    "  --name1 --name2 --company --number1..4 --ext1..4 --label1..4\n"
    "  --pre1..4 --post1..4 --notes\n"
    "A contact needs a name or a company.\n";

constexpr const char* kDeleteHelp =
    "usage: qvnbook delete DIR KEY [--record N]\n"
    "       qvnbook delete DIR --record N\n"
    "Deletes the contact whose name key or company key is KEY (upper case is not\n"
    "needed), from both indexes. Its record in QUORV.DAT is overwritten with zeros\n"
    "and stays in place, so that no other contact moves. When several contacts\n"
    "have the key, --record N (the number that list shows) says which one.\n";

constexpr const char* kConfigHelp =
    "usage: qvnbook config DIR [options]\n"
    "Without options, shows the settings of QUORV.CFG; with options, changes them:\n";

constexpr const char* kExportHelp =
    "usage: qvnbook export DIR FILE [--format csv|vcard]\n"
    "Writes the live contacts, in the order of QUORV.DAT, to FILE in UTF-8: vCard\n"
    "3.0 when FILE is named *.vcf or *.vcard, else CSV with the import's columns,\n"
    "which qvnbook import reads back to the same contacts. vCard has no place for\n"
    "the pre-dial and post-dial letters.\n";

constexpr const char* kCompactHelp =
    "usage: qvnbook compact DIR\n"
    "Writes QUORV.DAT anew without the records of deleted contacts, which moves\n"
    "the contacts after them, and rebuilds QUORV.IDX and QUORV.CDX.\n";

constexpr const char* kListHelp =
    "usage: qvnbook list DIR [--order name|company]\n"
    "Lists the contacts in the order of the name index (the default) or the company\n"
    "index: record number, key, name, company and first number.\n";

constexpr const char* kShowHelp =
    "usage: qvnbook show DIR KEY [--record N] [--order name|company]\n"
    "       qvnbook show DIR --record N [--order name|company]\n"
    "Shows one contact as the dialer's window shows it in name order (the default)\n"
    "or company order. KEY and --record as for qvnbook delete; a KEY that is no\n"
    "contact's whole key may be the beginning of one contact's key or name, in any\n"
    "case (\"qvnbook show DIR quill\"); when several begin so, they are listed.\n";

constexpr const char* kCheckHelp =
    "usage: qvnbook check DIR\n"
    "Checks QUORV.IDX and QUORV.CDX against every rule of the index tree, and each\n"
    "entry against QUORV.DAT: its position must be that of a contact (a multiple of\n"
    "536 inside the file) and its key the key that the contact gives; every contact\n"
    "must be in each index once. Prints each fault; exits with 1 when there is one.\n";

std::string utf8(const std::string& cp437) { return cp437_to_utf8(cp437); }

// A key typed on the command line, in the book's characters; a letter the
// code page lacks is looked up in its Latin form, as the import stores it.
std::string from_argument(const std::string& text) { return to_cp437(text).text; }

BrowseOrder order_option(const CommandLine& line) {
  const auto value = line.value("--order");
  if (!value || *value == "name") return BrowseOrder::name;
  if (*value == "company") return BrowseOrder::company;
  throw UsageError("--order: give name or company");
}

std::string first_number(const ContactRecord& contact) {
  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    std::string shown = format_phone(record_number(contact, n));
    const auto first = shown.find_first_not_of(' ');
    if (first != std::string::npos) return shown.substr(first);
  }
  return {};
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Rows of cells printed in aligned columns, in code page 437 until printed.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << utf8(line) << '\n';
  }
}

std::vector<std::string> summary(const BookContact& c) {
  return {std::to_string(c.record), c.key, trimmed(display_name(c.contact)), trimmed(record_text(c.contact.company)),
          first_number(c.contact)};
}

std::string candidate_list(const std::vector<BookContact>& candidates) {
  std::string message;
  for (const auto& c : candidates) {
    std::string cells;
    for (const auto& cell : summary(c)) {
      if (!cell.empty()) cells += (cells.empty() ? "" : "  ") + cell;
    }
    message += "\n  record " + utf8(cells);
  }
  return message;
}

// The contact that KEY and --record name among the records (words: DIR
// [KEY]); throws when they name none, or several without --record. With
// prefixes allowed (show), a KEY that is no contact's whole key names the
// one contact whose name key, company key or name begins with it.
void require_key(const CommandLine& line) {
  const auto record = line.number("--record");
  if (line.words().size() < 2 && !record) throw UsageError("give the contact's KEY or --record N");
  if (line.words().size() > 2) throw UsageError("too many arguments");
}

BookContact chosen_contact(const std::vector<ContactRecord>& contacts, const CommandLine& line, bool prefixes) {
  require_key(line);
  const auto record = line.number("--record");

  std::vector<BookContact> candidates;
  std::string key;
  const auto each_live = [&](const std::function<bool(const ContactRecord&)>& wanted) {
    for (std::size_t i = 0; i < contacts.size(); ++i) {
      if (!is_erased(contacts[i]) && wanted(contacts[i])) candidates.push_back({i, name_key(contacts[i]), contacts[i]});
    }
  };
  if (line.words().size() == 2) {
    key = normalise_key(from_argument(line.words()[1]));
    each_live([&](const ContactRecord& c) { return name_key(c) == key || company_key(c) == key; });
    if (candidates.empty() && prefixes && !key.empty()) {
      each_live([&](const ContactRecord& c) {
        return name_key(c).starts_with(key) || company_key(c).starts_with(key) ||
               normalise_key(display_name(c)).starts_with(key);
      });
      if (candidates.size() > 1 && !record) {
        throw UsageError(std::to_string(candidates.size()) + " contacts begin with \"" + utf8(key) +
                         "\"; give more of the key, or --record N:" + candidate_list(candidates));
      }
    }
    if (candidates.empty()) throw BookError("no contact has the key \"" + utf8(key) + "\"");
  } else {
    each_live([](const ContactRecord&) { return true; });
  }
  if (record) {
    const auto it = std::find_if(candidates.begin(), candidates.end(),
                                 [&](const BookContact& c) { return c.record == static_cast<std::size_t>(*record); });
    if (it == candidates.end()) {
      throw BookError(key.empty()
                          ? "there is no contact with the record number " + std::to_string(*record)
                          : "record " + std::to_string(*record) + " does not have the key \"" + utf8(key) + "\"");
    }
    return *it;
  }
  if (candidates.size() > 1) {
    throw UsageError(std::to_string(candidates.size()) + " contacts have the key \"" + utf8(key) +
                     "\"; say which one with --record N:" + candidate_list(candidates));
  }
  return candidates.front();
}

std::string require_dir(const CommandLine& line, std::size_t words) {
  if (line.words().empty()) throw UsageError("give the DIR of the address book");
  if (line.words().size() > words) throw UsageError("too many arguments");
  return line.words()[0];
}

ConfigSettings settings_from(const CommandLine& line) {
  ConfigSettings settings;
  settings.port = line.value("--port");
  settings.init = line.value("--init");
  settings.prefix = line.value("--prefix");
  settings.order = line.value("--order");
  if (line.has("--log") && line.has("--no-log")) throw UsageError("give --log or --no-log, not both");
  if (line.has("--log")) settings.log = true;
  if (line.has("--no-log")) settings.log = false;
  for (const char* option : {"--pre", "--post"}) {
    for (const std::string& value : line.values(option)) settings.set_dial_string(option, value);
  }
  return settings;
}

ConfigRecord config_from(const CommandLine& line, const ConfigRecord& base) {
  try {
    return make_config(settings_from(line), base);
  } catch (const UsageError&) {
    throw;
  } catch (const BookError& e) {
    throw UsageError(e.what());
  }
}

std::string with_commas(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string count_of(std::size_t n, const char* one, const char* many) {
  return with_commas(n) + " " + (n == 1 ? one : many);
}

// Warnings of an import: the first ones as they come, then only counted,
// unless all are wanted; every one also goes to the report file if any.
class WarningLog {
 public:
  WarningLog(std::ostream& err, std::string head, bool all, const std::optional<std::string>& report)
      : err_(err), head_(std::move(head)), all_(all) {
    if (report) {
      report_ = std::make_unique<OutputFile>(*report, OutputFile::Mode::truncate, *report);
      report_name_ = *report;
    }
  }
  void add(const std::string& cp437) {
    const std::string line = utf8(cp437);
    if (all_ || ++shown_ <= kShown) err_ << head_ << line << '\n';
    if (report_) report_->write((line + "\n").data(), line.size() + 1);
    ++count_;
  }
  // A note said once for the file, outside the count and the cap.
  void note(const std::string& cp437) {
    const std::string line = "note: " + utf8(cp437);
    err_ << head_ << line << '\n';
    if (report_) report_->write((line + "\n").data(), line.size() + 1);
  }
  void finish() {
    if (!all_ && count_ > kShown) {
      err_ << head_ << "... and " << with_commas(count_ - kShown) << " more"
           << (report_ ? " (all in " + report_name_ + ")" : std::string(" (--warnings all shows them)")) << '\n';
    }
    if (report_) report_->close_durably();
  }
  std::size_t count() const { return count_; }
  bool all() const { return all_; }

 private:
  static constexpr std::size_t kShown = 20;
  std::ostream& err_;
  std::string head_;
  bool all_;
  std::unique_ptr<OutputFile> report_;
  std::string report_name_;
  std::size_t shown_ = 0;
  std::size_t count_ = 0;
};

std::optional<char> delimiter_option(const CommandLine& line) {
  const auto value = line.value("--delimiter");
  if (!value) return std::nullopt;
  if (*value == "," || *value == "comma") return ',';
  if (*value == ";" || *value == "semicolon") return ';';
  if (*value == "\t" || *value == "\\t" || *value == "tab") return '\t';
  throw UsageError("--delimiter: give , ; or tab");
}

// The country numbers in international form are dialled from: --country,
// else the one saved with the book, else the locale's.
NumberPlan number_plan(const CommandLine& line, const std::optional<std::string>& saved) {
  NumberPlan plan;
  plan.keep_plus = line.has("--keep-plus");
  if (const auto given = line.value("--country")) {
    plan.country = known_country(*given);
    if (!plan.country) {
      throw UsageError("--country: \"" + *given + "\" is not an ISO 3166 country code (such as US, GB or DE)");
    }
  } else if (saved && known_country(*saved)) {
    plan.country = known_country(*saved);
  } else {
    plan.country = locale_country();
  }
  return plan;
}

int do_import(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.words().size() != 2) throw UsageError("give the FILE to read and the DIR to write");
  const std::string& file = line.words()[0];
  const std::string& dir = line.words()[1];
  const ConfigRecord config = config_from(line, config_default);
  const bool strict = line.has("--strict");
  if (const auto w = line.value("--warnings"); w && *w != "all") throw UsageError("--warnings: give all");
  const std::optional<char> delimiter = delimiter_option(line);
  AddressBook book(dir);
  const NumberPlan plan = number_plan(line, book.saved_country());

  WarningLog warnings(err, "qvnbook import: " + file + ": ", line.value("--warnings").has_value(),
                      line.value("--report"));
  std::unique_ptr<CsvReader> csv;
  std::unique_ptr<VcardReader> cards;
  try {
    TextInput input = TextInput::open_file(file, line.value("--charset"));
    if (detect_format(file, input.start()) == SourceFormat::vcard) {
      cards = std::make_unique<VcardReader>(std::move(input));
    } else {
      csv = std::make_unique<CsvReader>(std::move(input), strict, delimiter);
      if (!csv->notes().ignored_columns.empty()) {
        std::string names;
        for (const auto& n : csv->notes().ignored_columns) names += (names.empty() ? "" : ", ") + in_quotes(n);
        warnings.note("line 1: columns not read: " + names);
      }
    }
  } catch (const UsageError&) {
    throw;
  } catch (const BookError& e) {
    throw BookError(file + ": " + e.what() + "; nothing was written");
  }

  std::vector<std::string> problems;
  std::size_t read = 0;
  std::size_t skipped = 0;
  std::size_t yielded = 0;
  ContactFields fields;
  std::vector<std::string> notes;
  const auto next_contact = [&](ContactRecord& record) {
    while (true) {
      try {
        if (!(cards ? cards->next(fields) : csv->next(fields))) break;
      } catch (const BookError& e) {
        throw BookError(file + ": " + e.what() + "; nothing was written");
      }
      ++read;
      notes.clear();
      std::optional<ContactRecord> made;
      try {
        if (strict) {
          made = make_record(fields, plan, &notes);
        } else {
          made = fit_record(fields, notes, plan);
        }
      } catch (const BookError& e) {
        if (!strict) throw BookError(file + ": " + e.what() + "; nothing was written");
        problems.push_back(e.what());
        continue;
      }
      for (const auto& note : notes) warnings.add(note);
      if (made && problems.empty()) {
        record = *made;
        ++yielded;
        return true;
      }
      if (!made) ++skipped;
    }
    if (!problems.empty()) {
      const std::size_t shown = warnings.all() ? problems.size() : std::min<std::size_t>(problems.size(), 20);
      std::string message = file + ": " + std::to_string(problems.size()) +
                            (problems.size() == 1 ? " contact is" : " contacts are") + " in error; nothing was written";
      for (std::size_t i = 0; i < shown; ++i) message += "\n  " + utf8(problems[i]);
      if (problems.size() > shown) {
        message += "\n  ... and " + std::to_string(problems.size() - shown) + " more (--warnings all shows them)";
      }
      throw BookError(message);
    }
    // A book left empty by a file that held contacts is a failure, not a
    // new book.
    if (yielded == 0 && read > 0) {
      warnings.finish();
      throw BookError(file + ": none of its " + count_of(read, "contact", "contacts") +
                      " could be written; nothing was written");
    }
    return false;
  };
  const std::size_t written =
      book.create(config, next_contact, line.has("--force"), line.value("--country") ? plan.country : std::nullopt);
  warnings.finish();
  out << count_of(read, "contact", "contacts") << " read, " << with_commas(written) << " written to " << dir << ", "
      << with_commas(skipped) << " skipped";
  if (warnings.count() > 0) out << "; " << count_of(warnings.count(), "warning", "warnings");
  out << '\n';
  return 0;
}

int do_config(const CommandLine& line, std::ostream& out, std::ostream&) {
  AddressBook book(require_dir(line, 1));
  const ConfigSettings settings = [&] {
    try {
      return settings_from(line);
    } catch (const UsageError&) {
      throw;
    } catch (const BookError& e) {
      throw UsageError(e.what());
    }
  }();
  const bool changes = settings.port || settings.init || settings.prefix || settings.order || settings.log ||
                       std::any_of(settings.predial.begin(), settings.predial.end(), [](const auto& p) { return p.has_value(); }) ||
                       std::any_of(settings.postdial.begin(), settings.postdial.end(), [](const auto& p) { return p.has_value(); });
  const ConfigRecord after = changes ? book.update_config([&](const ConfigRecord& before) { return config_from(line, before); })
                                     : book.config();
  out << utf8(describe_config(after));
  return 0;
}

int do_export(const CommandLine& line, std::ostream& out, std::ostream&) {
  if (line.words().size() != 2) throw UsageError("give the DIR of the address book and the FILE to write");
  AddressBook book(line.words()[0]);
  const std::string& file = line.words()[1];
  ExportFormat format = export_format_for(file);
  if (const auto name = line.value("--format")) {
    if (*name == "csv") {
      format = ExportFormat::csv;
    } else if (*name == "vcard" || *name == "vcf") {
      format = ExportFormat::vcard;
    } else {
      throw UsageError("--format: give csv or vcard");
    }
  }
  const auto contacts = book.records();
  OutputFile output(file, OutputFile::Mode::truncate, file);
  if (format == ExportFormat::csv) output.write(csv_header().data(), csv_header().size());
  std::size_t written = 0;
  for (const ContactRecord& contact : contacts) {
    if (is_erased(contact)) continue;
    const std::string text = format == ExportFormat::csv ? csv_row(contact) : vcard_of(contact);
    output.write(text.data(), text.size());
    ++written;
  }
  output.close_durably();
  out << written << (written == 1 ? " contact" : " contacts") << " written to " << file << '\n';
  return 0;
}

int do_compact(const CommandLine& line, std::ostream& out, std::ostream&) {
  AddressBook book(require_dir(line, 1));
  const std::size_t dropped = book.compact();
  out << dropped << (dropped == 1 ? " deleted record" : " deleted records") << " dropped; both indexes rebuilt\n";
  return 0;
}

int do_add(const CommandLine& line, std::ostream& out, std::ostream& err) {
  AddressBook book(require_dir(line, 1));
  ContactFields fields;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const Field f = static_cast<Field>(i);
    const std::string option = "--" + std::string(field_name(f));
    fields.set(f, line.value(option).value_or(""), {0, option});
  }
  ContactRecord contact;
  std::vector<std::string> notes;
  try {
    contact = make_record(fields, number_plan(line, book.saved_country()), &notes);
  } catch (const UsageError&) {
    throw;
  } catch (const BookError& e) {
    throw UsageError(utf8(e.what()));
  }
  const std::size_t record = book.add(contact);
  for (const auto& note : notes) err << "qvnbook add: " << utf8(note) << '\n';
  out << "record " << record << " added: " << utf8(name_key(contact)) << '\n';
  return 0;
}

int do_delete(const CommandLine& line, std::ostream& out, std::ostream&) {
  AddressBook book(require_dir(line, 2));
  require_key(line);
  const BookContact contact =
      book.erase([&](const std::vector<ContactRecord>& contacts) { return chosen_contact(contacts, line, false); });
  out << "record " << contact.record << " deleted: " << utf8(contact.key) << '\n';
  return 0;
}

int do_list(const CommandLine& line, std::ostream& out, std::ostream&) {
  AddressBook book(require_dir(line, 1));
  std::vector<std::vector<std::string>> rows = {{"RECORD", "KEY", "NAME", "COMPANY", "NUMBER"}};
  for (const BookContact& c : book.in_order(order_option(line))) rows.push_back(summary(c));
  print_table(out, rows);
  return 0;
}

int do_show(const CommandLine& line, std::ostream& out, std::ostream&) {
  AddressBook book(require_dir(line, 2));
  require_key(line);
  const BookContact contact = chosen_contact(book.records(), line, true);
  for (const std::string& row : contact_view(contact.contact, order_option(line))) out << utf8(row) << '\n';
  return 0;
}

int do_check(const CommandLine& line, std::ostream& out, std::ostream&) {
  AddressBook book(require_dir(line, 1));
  const auto problems = book.check();
  for (const std::string& p : problems) out << utf8(p) << '\n';
  if (!problems.empty()) {
    out << problems.size() << (problems.size() == 1 ? " fault" : " faults") << " found\n";
    return 1;
  }
  std::size_t live = 0;
  for (const auto& c : book.records()) live += is_erased(c) ? 0 : 1;
  out << "QUORV.IDX, QUORV.CDX and QUORV.DAT agree: " << live << (live == 1 ? " contact" : " contacts") << '\n';
  return 0;
}

// The book's folder from QVNK where the command line leaves it out, when
// QVNK names a folder on this computer (the dialer's own form, C:\BOOK, may
// name none here).
void book_from_environment(std::string_view command, CommandLine& line) {
  const char* qvnk = std::getenv("QVNK");
  std::error_code error;
  if (qvnk == nullptr || *qvnk == '\0' || !std::filesystem::is_directory(qvnk, error)) return;
  const std::size_t words = line.words().size();
  if (command == "import") {
    if (words == 1) line.insert_word(1, qvnk);
  } else if (command == "export") {
    if (words == 1) line.insert_word(0, qvnk);
  } else if (command == "show" || command == "delete") {
    // One word beside --record is the book's folder when it names one, else
    // the KEY that --record picks among.
    if (words == 0 ||
        (words == 1 && (!line.has("--record") || !std::filesystem::is_directory(line.words()[0], error)))) {
      line.insert_word(0, qvnk);
    }
  } else if (words == 0) {
    line.insert_word(0, qvnk);
  }
}

struct Command {
  const char* name;
  const char* help;
  std::vector<OptionSpec> options;
  int (*run)(const CommandLine&, std::ostream&, std::ostream&);
};

std::vector<OptionSpec> field_options() {
  std::vector<OptionSpec> specs;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    specs.push_back({"--" + std::string(field_name(static_cast<Field>(i))), true});
  }
  return specs;
}

std::vector<Command> commands() {
  const OptionSpec help{"--help", false};
  const OptionSpec order{"--order", true};
  const OptionSpec record{"--record", true};
  auto add_options = field_options();
  add_options.insert(add_options.end(), {help, {"--country", true}, {"--keep-plus", false}});
  const std::vector<OptionSpec> settings = {
      {"--port", true}, {"--init", true},    {"--prefix", true},    order,
      {"--log", false}, {"--no-log", false}, {"--pre", true, true}, {"--post", true, true}};
  auto import_options = settings;
  import_options.insert(import_options.end(),
                        {help, {"--force", false}, {"--strict", false}, {"--charset", true}, {"--delimiter", true},
                         {"--country", true}, {"--keep-plus", false}, {"--warnings", true}, {"--report", true}});
  auto config_options = settings;
  config_options.push_back(help);
  return {
      {"import", kImportHelp, import_options, do_import},
      {"config", kConfigHelp, config_options, do_config},
      {"export", kExportHelp, {help, {"--format", true}}, do_export},
      {"compact", kCompactHelp, {help}, do_compact},
      {"add", kAddHelp, add_options, do_add},
      {"delete", kDeleteHelp, {help, record}, do_delete},
      {"list", kListHelp, {help, order}, do_list},
      {"show", kShowHelp, {help, order, record}, do_show},
      {"check", kCheckHelp, {help}, do_check},
  };
}

}  // namespace

int run_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kOverview;
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << kOverview;
    return 0;
  }
  const auto all = commands();
  const auto command = std::find_if(all.begin(), all.end(), [&](const Command& c) { return args[0] == c.name; });
  if (command == all.end()) {
    err << "qvnbook: unknown command \"" << args[0] << "\"\n\n" << kOverview;
    return 2;
  }
  try {
    CommandLine line({args.begin() + 1, args.end()}, command->options);
    if (line.has("--help") || std::find(args.begin() + 1, args.end(), "-h") != args.end()) {
      out << command->help;
      if (command->run == do_import || command->run == do_config) out << kSettingsHelp;
      return 0;
    }
    book_from_environment(command->name, line);
    return command->run(line, out, err);
  } catch (const UsageError& e) {
    err << "qvnbook " << command->name << ": " << e.what() << "\n"
        << "Run \"qvnbook " << command->name << " --help\" for its usage.\n";
    return 2;
  } catch (const BookError& e) {
    err << "qvnbook " << command->name << ": " << e.what() << '\n';
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    err << "qvnbook " << command->name << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace qvnbook
