// A contact laid out as the dialer's pop-up window shows it: the rows of the
// window's 56-column interior from the name line (row 4) to the last row of
// the notes.
#ifndef QVN_TOOLS_QVNBOOK_CONTACT_VIEW_H
#define QVN_TOOLS_QVNBOOK_CONTACT_VIEW_H

#include <string>
#include <vector>

#include "dialer/contact_record.h"

namespace qvnbook {

enum class BrowseOrder { name, company };

// Each row in code page 437, without trailing blanks; the first is row 4.
std::vector<std::string> contact_view(const ContactRecord& record, BrowseOrder order);

// The notes as the dialer wraps them from row 12: at most 47 characters a
// line, a word that would reach column 48 moved whole to the next line.
std::vector<std::string> wrap_notes(const std::string& notes);

}  // namespace qvnbook

#endif
