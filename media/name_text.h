// A file's name where people read it or paste it: shown with the bytes a
// terminal would act on written as \xHH, and quoted as one word for the
// shell a command is written for. Pure: text in, text out.
#pragma once

#include <stddef.h>

// True for a byte of the text that is shown as \xHH: a C0 control (TAB and
// LF among them: a name is one line), DEL, a byte of a C1 code point
// (U+0080-U+009F), or a byte that is not part of valid UTF-8.
bool name_needs_escapes(const char* text, size_t length);

// Writes text as shown, NUL-terminated: valid UTF-8 as it is, each byte
// name_needs_escapes names as \xHH. Its length; cut at a whole character or
// escape where room runs out.
size_t shown_name(const char* text, char* out, size_t room);

// Room enough to show a path of 4,096 bytes whole.
const size_t SHOWN_PATH_ROOM = 4 * 4096 + 1;

// The shell a command for the user is written for: a POSIX shell, or
// PowerShell, the default shell of Windows' terminals.
enum Quoting { QUOTE_POSIX, QUOTE_POWERSHELL };

// Appends text (length bytes, then suffix) at *at as one word of the shell,
// as far as room goes (out stays NUL-terminated):
// - POSIX: '…', each ' as '\''; where the text needs escapes, bash's and
//   zsh's $'…' instead, with \xHH for those bytes and \\ and \' for "\" and "'";
// - PowerShell: '…', each of the quotes that end such a string there
//   (' and U+2018-U+201B) doubled, the bytes that need escapes left out: the
//   word names the file as it is once renamed without them.
// The word ends with its closing quote, and text of letters, digits, "." and
// "-" put just before that quote stays inside it.
void append_quoted(char* out, size_t room, size_t* at, const char* text, size_t length,
                   const char* suffix, Quoting quoting);

// What the user is told before a command about the file named text: "" for
// a plain POSIX word, "in bash or zsh: " for a $'…' word, "in PowerShell: ",
// or, for a name PowerShell cannot be given, "rename the file without
// control characters, then run: in PowerShell: ".
const char* command_lead(const char* text, Quoting quoting);
