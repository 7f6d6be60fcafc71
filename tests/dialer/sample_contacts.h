// The address book most dialer tests browse: seven contacts that between
// them show every part of the contact layout.
//
// Name order:    ANDERSON ALICE, BROWN BOB, MAXIMILIAN..., SMITH CAROL,
//                SMITHSON SAM, WIDGETS LTD, XBLANK
// Company order: "" (Bob Brown), ACME TOOLS, MEGACORP..., SMITH & SONS,
//                SMITHSON BAKERY, WIDGETS LTD, XBLANK
#pragma once

#include "tests/dialer/book_fixture.h"

namespace qvn::test {

enum SampleContact {
  kAlice,     // every number form, extensions, short texts, letters, wrapped notes
  kBob,       // no company
  kWidgets,   // no name, a company
  kBlank,     // neither name nor company
  kCarol,     // the first key with S
  kSam,       // the second key with S
  kLongName,  // a name and a company longer than the name line
};

FixtureContact sample_contact(SampleContact which);
AddressBook sample_book();

}  // namespace qvn::test
