// The call log QUORV.LOG: one line of 80 characters a call, appended to the
// log file that the caller opened in text mode:
//
// | Columns  | Width | Content                                               |
// |----------|-------|-------------------------------------------------------|
// | 1-8      | 8     | date, month/day/two-digit year ("3/7/93"), blank-filled |
// | 9-11     | 3     | " - "                                                 |
// | 12-19    | 8     | time, 12-hour ("12:07 AM"), blank-filled              |
// | 20-22    | 3     | " - "                                                 |
// | 23-44    | 22    | dial_string, blank-filled; a longer one is cut at 22  |
// | 45-47    | 3     | " - "                                                 |
// | 48-79    | 32    | name text, blank-filled; a longer one is cut at 32    |
// | 80       | 1     | line feed (carriage return and line feed on disk)     |
//
// The name text is the caller's: whom the call was for.
#ifndef QVN_MODEM_CALL_LOG_H
#define QVN_MODEM_CALL_LOG_H

enum { LOG_LINE_LENGTH = 80, LOG_DIAL_WIDTH = 22, LOG_NAME_WIDTH = 32 };

// Appends the entry of a call that has ended, dialled as dialled, for name
// (the name text), to the open log_file; a write that fails is not reported.
void log_call(int log_file, const char* dialled, const char* name);
// The date and time of now, in static buffers the next call overwrites.
const char* log_date_text();
const char* log_time_text();
// The entry for these texts, each cut to its column, in a static buffer.
const char* format_log_entry(const char* date, const char* time, const char* dialled, const char* name);

#endif
