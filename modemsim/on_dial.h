// The on-dial command of a scenario, started for one dial by the owner of the
// modem (the virtual PC's sim line, qvnmodem): /bin/sh -c COMMAND, not waited
// for, with the dial in its environment only, never in the command's text, so
// that no number can change what the command does:
//
// | Variable        | Holds                                                  |
// |-----------------|--------------------------------------------------------|
// | QVN_DIAL_NUMBER | the digits dialled ("12125551234")                     |
// | QVN_DIAL_STRING | all the dial command held after D, blanks left out:    |
// |                 | T or P, the pre-dial string, pauses (,), waits (W), the |
// |                 | number and the post-dial string ("T9,12125551234,,77")  |
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "modemsim/hayes_modem.h"

namespace qvn::modemsim {

// The child's process id, which the caller reaps; nullopt when it could not
// be started.
std::optional<pid_t> start_on_dial(const std::string& command, const Dial& dial);

}  // namespace qvn::modemsim
