#include "tests/dialer/sample_contacts.h"

namespace qvn::test {

FixtureContact sample_contact(SampleContact which) {
  FixtureContact c;
  switch (which) {
    case kAlice:
      c.name1 = "Alice   ";
      c.name2 = "Anderson";
      c.company = "Acme Tools";
      //            1-3  4-8    9-14    15-21
      c.numbers = {
          "1  "
          "212  "
          "      "
          "5551234",
          "   "
          "     "
          "      "
          "12345  ",
          "",
          "44 "
          "20   "
          "7946  "
          "123456 "};
      c.extensions = {"12", "", "", "4711"};
      c.labels = {"Work", "Fax", "", "Home"};
      c.predial = {"A", "", "", "Z"};
      c.postdial = {"I", "", "", "P"};
      c.notes = "Call before noon on weekdays; ask for the workshop manager about orders";
      c.name_key = "ANDERSON ALICE";
      c.company_key = "ACME TOOLS";
      break;
    case kBob:
      c.name1 = "Bob";
      c.name2 = "Brown";
      c.numbers = {
          "   "
          "     "
          "      "
          "5550100"};
      c.notes = "Short note.";
      c.name_key = "BROWN BOB";
      c.company_key = "";
      break;
    case kWidgets:
      c.company = "Widgets Ltd";
      c.numbers = {
          "   "
          "     "
          "      "
          "4321   "};
      c.name_key = "WIDGETS LTD";
      c.company_key = "WIDGETS LTD";
      break;
    case kBlank:
      c.name_key = "XBLANK";
      c.company_key = "XBLANK";
      break;
    case kCarol:
      c.name1 = "Carol";
      c.name2 = "Smith";
      c.company = "Smith & Sons";
      c.numbers = {
          "   "
          "     "
          "      "
          "5550111"};
      c.notes = "Supplier of fittings.";
      c.name_key = "SMITH CAROL";
      c.company_key = "SMITH & SONS";
      break;
    case kSam:
      c.name1 = "Sam";
      c.name2 = "Smithson";
      c.company = "Smithson Bakery";
      c.numbers = {
          "   "
          "     "
          "      "
          "5550122"};
      c.name_key = "SMITHSON SAM";
      c.company_key = "SMITHSON BAKERY";
      break;
    case kLongName:
      c.name1 = "Maximilianusab";                     // 14 characters
      c.name2 = "Bartholomew Fitzgerald Worthingto";  // 33 characters
      c.company = "Megacorp International Holdings and Subsidiaries Limited";
      c.notes = "Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz and more";
      c.name_key = "MAXIMILIANUSAB";
      c.company_key = "MEGACORP INTERNATIONAL";
      break;
  }
  return c;
}

AddressBook sample_book() {
  AddressBook book;
  for (SampleContact c : {kAlice, kBob, kWidgets, kBlank, kCarol, kSam, kLongName}) book.add(sample_contact(c));
  return book;
}

}  // namespace qvn::test
