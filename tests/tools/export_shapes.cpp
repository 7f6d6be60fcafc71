#include "tests/tools/export_shapes.h"

namespace qvnbook::testing {
namespace {

std::string utf16le_with_bom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace

const std::vector<ExportShape>& export_shapes() {
  static const std::vector<ExportShape> kShapes = {
      {"iPhone vCard 3.0: grouped TEL with X-ABLabel, a folded PHOTO",
       "iphone.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
       "N:Nguyễn;Thị Hương;;;\r\nFN:Nguyễn Thị Hương\r\nORG:Phở Hà Nội;\r\n"
       "item1.TEL;type=pref:+1 (212) 555-0147\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
       "item2.TEL:+44 20 7946 0958\r\nitem2.X-ABLabel:Office\r\n"
       "TEL;type=HOME;type=VOICE:(212) 555-0199\r\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHR\r\n"
       " oeHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy\r\nEND:VCARD\r\n",
       {"--country", "US"},
       "1 contact read, 1 written",
       {"line 4, N (given name): characters outside code page 437; stored as \"Thi Huong\"",
        "line 4, N (family name): characters outside code page 437; stored as \"Nguyen\"",
        "line 6, ORG: characters outside code page 437; stored as \"Pho Hà Noi\"",
        "line 7, TEL: \"+1 (212) 555-0147\" dialled from US as 1 212 5550147",
        "line 9, TEL: \"+44 20 7946 0958\" dialled from US as 011 44 207946 0958"},
       {{"nguyen",
         " Name  Thi Huong Nguyen",
         {" #1               1 212 555-0147 Ext  Cell        /", " #2          011 44 207946 0-958 Ext  Work        /",
          " #3                 212 555-0199 Ext  Home        /"}}}},
      {"vCard 4.0: tel URIs with ;ext=",
       "v4.vcf",
       "BEGIN:VCARD\nVERSION:4.0\nFN:Ștefan Țurcanu\nN:Țurcanu;Ștefan;;;\nORG:Ionescu & Fiii\n"
       "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+49-30-123456;ext=102\n"
       "TEL;VALUE=uri;TYPE=cell:tel:+40-721-555-010\nEND:VCARD\n",
       {"--country", "de"},
       "1 contact read, 1 written",
       {"line 4, N (given name): characters outside code page 437; stored as \"Stefan\"",
        "line 4, N (family name): characters outside code page 437; stored as \"Turcanu\"",
        "line 6, TEL: \"+49 30 123456\" dialled from DE as 030 123456",
        "line 7, TEL: \"+40 721 555 010\" dialled from DE as 00 40 721 555010"},
       {{"turcanu,stefan",
         " Name  Stefan Turcanu",
         {" #1                  030 12-3456 Ext 102 Work     /",
          " #2            00 40 721 55-5010 Ext  Cell        /"}}}},
      {"Android vCard 2.1: quoted-printable, CHARSET, a company in Han characters",
       "android.vcf",
       "BEGIN:VCARD\r\nVERSION:2.1\r\n"
       "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F=D0=B5=D1=82=D1=80=D0=BE=D0=B2;=D0=98=D0=B2=D0=B0=D0=BD;;;\r\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2=D0=B0=D0=BD =D0=9F=D0=B5=D1=82=D1=80=D0=BE=D0=B2\r\n"
       "TEL;CELL;PREF:+7 495 123-45-67\r\nTEL;HOME:555-0188\r\nORG;CHARSET=ISO-8859-1:Caf\xE9 M\xFCller\r\n"
       "END:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:2.1\r\nORG;CHARSET=UTF-8:東京電力\r\nTEL;WORK:555-0190\r\nEND:VCARD\r\n",
       {"--country", "US"},
       "2 contacts read, 2 written",
       {"line 3, N (given name): characters outside code page 437; stored as \"Ivan\"",
        "line 3, N (family name): characters outside code page 437; stored as \"Petrov\"",
        "line 5, TEL: \"+7 495 123-45-67\" dialled from US as 011 7 495 1234567",
        "line 11, ORG: characters outside code page 437; stored as \"dong jing dian li\""},
       {{"petrov", " Name  Ivan Petrov", {" #1           011 7 495 123-4567 Ext  Cell        /"}},
        {"dong jing", " Name  dong jing dian li", {" #1                     555-0190 Ext  Work        /"}}}},
      {"Google CSV of today: labels beside values, phonetic names",
       "google.csv",
       "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic Last Name,Name Prefix,"
       "Name Suffix,Nickname,File As,Organization Name,Organization Title,Organization Department,Birthday,Notes,"
       "Photo,Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,"
       "Phone 2 - Value\n"
       "Taro,,Yamada,Taro,,Yamada,,,,,Bluefinch Ltd,Engineer,,,Met in Osaka,,* myContacts,* Work,"
       "taro@example.jp,Work,+81 3-1234-5678,Mobile,+81 90-1234-5678 ::: +1 212-555-0123\n"
       "Ada,Mae,Quill,,,,Dr.,,,,,,,,,,* myContacts,,,* Home,(212) 555-0111,,\n",
       {"--country", "US"},
       "2 contacts read, 2 written",
       {"note: line 1: columns not read: \"Phonetic First Name\", \"Phonetic Middle Name\", \"Phonetic Last Name\", "
        "\"Name Prefix\", \"Name Suffix\", \"Nickname\", \"File As\", \"Organization Title\", "
        "\"Organization Department\", \"Birthday\", \"Photo\", \"Labels\", \"E-mail 1 - Label\", \"E-mail 1 - Value\"",
        "line 2, Phone 1 - Value: \"+81 3-1234-5678\" dialled from US as 011 81 31234 5678",
        "line 2, Phone 2 - Value: \"+81 90-1234-5678\" dialled from US as 011 81 901234 5678",
        "line 2, Phone 2 - Value: \"+1 212-555-0123\" dialled from US as 1 212 5550123"},
       {{"yamada",
         " Name  Taro Yamada",
         {" #1           011 81 31234 5-678 Ext  Work        /", " #2          011 81 901234 5-678 Ext  Cell        /",
          " #3               1 212 555-0123 Ext  Cell        /"}},
        {"quill", " Name  Ada Mae Quill", {" #1                 212 555-0111 Ext  Home        /"}}}},
      {"Google CSV of old: Given Name, Phone 1 - Type, values joined by :::",
       "google-old.csv",
       "Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,Family Name Yomi,Group Membership,"
       "E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,"
       "Organization 1 - Type,Organization 1 - Name\n"
       "Jürgen Öberg,Jürgen,,Öberg,,,,* My Contacts,* Home,j@example.de,Mobile,555-0101 ::: 555-0102,Work,"
       "555-0103,,Umbra\n",
       {},
       "1 contact read, 1 written",
       {"note: line 1: columns not read: \"Yomi Name\", \"Given Name Yomi\", \"Family Name Yomi\", "
        "\"Group Membership\", \"E-mail 1 - Type\", \"E-mail 1 - Value\", \"Organization 1 - Type\""},
       {{"oberg",
         " Name  Jürgen Öberg",
         {" #1                     555-0101 Ext  Cell        /", " #2                     555-0102 Ext  Cell        /",
          " #3                     555-0103 Ext  Work        /"}}}},
      {"Outlook CSV in UTF-8 with its byte order mark",
       "outlook.csv",
       "\xEF\xBB\xBF"
       "First Name,Middle Name,Last Name,Title,Suffix,Given Yomi,Surname Yomi,E-mail Address,Home Phone,"
       "Business Phone,Mobile Phone,Business Fax,Company,Job Title,Notes\r\n"
       "José,,Jiménez,Sr.,,,,jose@example.es,555-0261,+34 91 555 0262,,555-0263,Banco Plata,,"
       "\"Call after 5, not before\"\r\n",
       {"--country", "US"},
       "1 contact read, 1 written",
       {"note: line 1: columns not read: \"Title\", \"Suffix\", \"Given Yomi\", \"Surname Yomi\", \"E-mail Address\", "
        "\"Job Title\"",
        "line 2, Business Phone: \"+34 91 555 0262\" dialled from US as 011 34 915 550262"},
       {{"jimenez",
         " Name  José Jiménez",
         {" #1                     555-0261 Ext  Home        /", " #2           011 34 915 55-0262 Ext  Work        /",
          " #3                     555-0263 Ext  Fax         /"}}}},
      {"Outlook CSV in Windows-1252",
       "outlook-1252.csv",
       "First Name,Last Name,Company,Business Phone,Notes\r\n"
       "Zo\xEB,O\x92"
       "Brien,Caf\xE9 \x96 Bar,555-0123,Costs 5 \x80 a cup\r\n",
       {"--charset", "cp1252"},
       "1 contact read, 1 written",
       {"line 2, name2: characters outside code page 437; stored as \"O'Brien\"",
        "line 2, company: characters outside code page 437; stored as \"Café - Bar\"",
        "line 2, notes: characters outside code page 437; stored as \"Costs 5 EUR a cup\""},
       {{"o'brien", " Name  Zoë O'Brien", {" #1                     555-0123 Ext  Work        /"}}}},
      {"Thunderbird CSV",
       "thunderbird.csv",
       "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,Work Phone,"
       "Home Phone,Fax Number,Pager Number,Mobile Number,Organization,Notes\n"
       "Lena,Okafor,Lena Okafor,,lena@example.org,,,555-0301,555-0302,555-0303,,555-0304,Okafor Legal,\n",
       {},
       "1 contact read, 1 written",
       {"note: line 1: columns not read: \"Nickname\", \"Primary Email\", \"Secondary Email\", \"Screen Name\""},
       {{"okafor",
         " Name  Lena Okafor",
         {" #1                     555-0301 Ext  Work        /", " #2                     555-0302 Ext  Home        /",
          " #3                     555-0303 Ext  Fax         /", " #4                     555-0304 Ext  Cell        /"}}}},
      {"CSV separated by semicolons, as European spreadsheets write it",
       "semicolon.csv",
       "First Name;Last Name;Company;Mobile Phone\r\nHanna;Schäfer;\"Schäfer; Söhne\";+49 170 5550123\r\n",
       {"--country", "DE"},
       "1 contact read, 1 written",
       {"line 2, Mobile Phone: \"+49 170 5550123\" dialled from DE as 0170 5550123"},
       {{"schafer", " Name  Hanna Schäfer", {" #1                0170 555-0123 Ext  Cell        /"}}}},
      {"CSV separated by tabs",
       "tab.csv",
       "First Name\tLast Name\tBusiness Phone\nLuc\tDubois\t+33 1 23 45 67 89\n",
       {"--country", "FR"},
       "1 contact read, 1 written",
       {"line 2, Business Phone: \"+33 1 23 45 67 89\" dialled from FR as 0123 456789"},
       {{"dubois", " Name  Luc Dubois", {" #1                 0123 45-6789 Ext  Work        /"}}}},
      {"UTF-16LE CSV with its byte order mark, a letter with a combining accent",
       "utf16.csv",
       utf16le_with_bom(u"First Name,Last Name,Mobile Phone\r\nHương,Trần,555-0177\r\nu\u0308ber,Mu\u0308ller,555-0178\r\n"),
       {},
       "2 contacts read, 2 written",
       {"line 2, name1: characters outside code page 437; stored as \"Huong\"",
        "line 2, name2: characters outside code page 437; stored as \"Tran\""},
       {{"tran", " Name  Huong Tran", {" #1                     555-0177 Ext  Cell        /"}},
        {"muller", " Name  über Müller", {" #1                     555-0178 Ext  Cell        /"}}}},
  };
  return kShapes;
}

}  // namespace qvnbook::testing
