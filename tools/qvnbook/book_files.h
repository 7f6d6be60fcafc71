// The names of an address book's files in its folder.
#ifndef QVN_TOOLS_QVNBOOK_BOOK_FILES_H
#define QVN_TOOLS_QVNBOOK_BOOK_FILES_H

namespace qvnbook {

inline constexpr const char* kConfigFile = "QUORV.CFG";
inline constexpr const char* kDataFile = "QUORV.DAT";
inline constexpr const char* kNameIndexFile = "QUORV.IDX";
inline constexpr const char* kCompanyIndexFile = "QUORV.CDX";
// The country an import's --country saved, for the next import: an ISO 3166
// code and a line feed. Only qvnbook reads it.
inline constexpr const char* kCountryFile = "QUORV.CTY";
inline constexpr const char* kBookFiles[] = {kConfigFile, kDataFile, kNameIndexFile, kCompanyIndexFile, kCountryFile};

}  // namespace qvnbook

#endif
