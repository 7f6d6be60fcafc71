// Contacts written back out in UTF-8, as CSV with the import's column names
// (so that importing the file gives the same records) or as vCard 3.0
// (which has no place for the pre-dial and post-dial letters).
#ifndef QVN_TOOLS_QVNBOOK_CONTACT_EXPORT_H
#define QVN_TOOLS_QVNBOOK_CONTACT_EXPORT_H

#include <string>
#include <string_view>

#include "dialer/contact_record.h"

namespace qvnbook {

enum class ExportFormat { csv, vcard };

// vCard for a file named *.vcf or *.vcard, else CSV.
ExportFormat export_format_for(std::string_view file_name);

std::string csv_header();
std::string csv_row(const ContactRecord& contact);
std::string vcard_of(const ContactRecord& contact);

}  // namespace qvnbook

#endif
