// The names of an address book's files in its folder.
#ifndef QVN_TOOLS_QVNBOOK_BOOK_FILES_H
#define QVN_TOOLS_QVNBOOK_BOOK_FILES_H

namespace qvnbook {

inline constexpr const char* kConfigFile = "QUORV.CFG";
inline constexpr const char* kDataFile = "QUORV.DAT";
inline constexpr const char* kNameIndexFile = "QUORV.IDX";
inline constexpr const char* kCompanyIndexFile = "QUORV.CDX";
inline constexpr const char* kBookFiles[] = {kConfigFile, kDataFile, kNameIndexFile, kCompanyIndexFile};

}  // namespace qvnbook

#endif
