// The operating-system services the program needs, behind one interface.
// platform_posix.cpp (Linux, macOS) and platform_windows.cpp (Winsock) implement it;
// the build compiles exactly one of them. Nothing else in the program includes
// system socket or process headers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The program's own entry, which the platform's entry function calls with the
// arguments as UTF-8 text (on Windows converted from the system's wide text
// once, so that file names in any script reach the program whole).
int run_program(int argc, char** argv);

// A socket handle, wide enough for a POSIX descriptor and a Winsock SOCKET.
typedef intptr_t net_socket;
const net_socket NO_SOCKET = -1;

// Results of net_recv and net_send besides a byte count.
const long NET_CLOSED = 0;       // the peer closed its side (recv only)
const long NET_FAILED = -1;      // the connection failed; close it
const long NET_WOULD_BLOCK = -2; // nothing can be done now; wait for poll

// Starts the socket library (Winsock 2.2); false if it cannot be started.
bool net_startup();

// Makes an IPv4 stream socket that no child process inherits; NO_SOCKET on failure.
net_socket net_stream_socket();

// Keeps the port for this socket across quick restarts: SO_REUSEADDR on POSIX,
// SO_EXCLUSIVEADDRUSE on Windows (where SO_REUSEADDR would let another program
// bind the same port and take our connections). Failure is ignored.
void net_hold_address(net_socket s);

// Binds to 127.0.0.1 and the port, then listens with the backlog.
// On failure returns false with the system's error recorded for net_report_error.
bool net_bind_loopback(net_socket s, uint16_t port);
bool net_listen(net_socket s, int backlog);

// The local port a bound socket holds (the system's choice after binding port 0).
int net_local_port(net_socket s);

// Whether the last failed bind found the address taken by another socket
// (on Windows also a port the system keeps for itself).
bool net_address_in_use();

// Writes "prefix: <system text for the last socket error>\n" to standard error.
void net_report_error(const char* prefix);

// Switches a socket to non-blocking mode; false on failure.
bool net_set_nonblocking(net_socket s);

// What net_accept did.
enum AcceptResult {
    ACCEPTED,      // the new connection is in *accepted
    NONE_PENDING,  // no connection waits; poll tells when one does
    ACCEPT_REFUSED // the system refused (out of descriptors, buffers or memory):
                   // the connection still waits, and accepting again at once would spin
};

// Accepts one pending connection without asking for the peer's address, as a
// non-blocking socket that no child process inherits. A connection that was
// aborted while it waited, or an interrupted call, is passed over and the
// next one tried.
AcceptResult net_accept(net_socket listener, net_socket* accepted);

// One receive or send: a byte count, or NET_CLOSED, NET_FAILED, NET_WOULD_BLOCK.
// Sending never raises SIGPIPE when the peer has gone.
long net_recv(net_socket s, char* buf, size_t len);
long net_send(net_socket s, const char* buf, size_t len);

// Sends with more to follow: the system may hold the bytes back to leave with
// the next send (MSG_MORE where there is one; a plain send elsewhere).
long net_send_more(net_socket s, const char* buf, size_t len);

// Sends two pieces in one call (a gather send); the result counts both.
long net_send_pair(net_socket s, const char* first, size_t first_len, const char* second,
                   size_t second_len);

// Whether bytes wait to be received, without taking them: a count,
// NET_WOULD_BLOCK when none wait, NET_CLOSED at end of stream, or NET_FAILED.
long net_pending(net_socket s);

// Ends our sending direction; the peer sees end of stream after the last byte.
void net_shutdown_send(net_socket s);
void net_close(net_socket s);

// One entry of a poll set: the caller fills socket and wants, poll fills ready.
struct net_poll_entry {
    net_socket socket;
    bool want_read;
    bool want_write;
    bool readable; // data, end of stream, a pending connection or an error
    bool writable; // room to send, or an error
};

// The most entries one net_poll call takes.
const size_t NET_POLL_MOST = 1024;

// Results of net_poll besides a count.
const int NET_POLL_FAILED = -1; // cannot heal (a bad argument); net_report_error names it
const int NET_POLL_BUSY = -2;   // the system is out of memory for now: try again later

// Waits until an entry is ready or timeout_ms (-1: no limit) has passed.
// Returns the count of ready entries, 0 on timeout or when interrupted by a
// signal, NET_POLL_BUSY or NET_POLL_FAILED.
int net_poll(net_poll_entry* entries, size_t count, int timeout_ms);

// Waits ms milliseconds.
void pause_ms(int ms);

// A file opened for reading, and its handle when none is open.
typedef intptr_t opened_file;
const opened_file NO_FILE = -1;

// Paths are UTF-8 text everywhere in the program; the functions below hand
// them to the system in its own form.

// Opens the file for writing in binary, made or emptied, as fopen does
// (errno tells why not).
FILE* file_create(const char* path);

// Removes the file; failure is ignored.
void file_remove(const char* path);

// The folder of the program's own state, made where it is not there yet
// (only its user may enter it): $XDG_STATE_HOME/lumafox-tambourloft/ (or
// ~/.local/state/…), on Windows %LOCALAPPDATA%\Tambour Loft Player\. Its
// path, ending in a separator, into out; false where it cannot be made.
bool state_folder(char* out, size_t room);

// The folder of the running player's file, made where it is not there yet
// (only its user may enter it): $XDG_RUNTIME_DIR/lumafox-tambourloft/ (or
// $HOME/.cache/…), on Windows the state folder. Its path, ending in a
// separator, into out; false where it cannot be made.
bool runtime_folder(char* out, size_t room);

// Makes the file, empty, only where it is not there yet (only its user may
// read it): true for the run that made it, false where it was there.
bool file_claim(const char* path);

// Removes the file at path should the process end by a signal (an
// interrupt, a hang-up, a request to end); one path at a time, "" for none.
void remove_on_signal(const char* path);

// This process's id.
int64_t own_process_id();

// True when the process runs and is its user's, and is this program.
bool process_is_ours(int64_t pid);

// True when the path is absolute: from "/", or on Windows from a drive's
// root (C:\ or C:/) or a share (\\server\share).
bool path_is_absolute(const char* path);

// A socket connected to 127.0.0.1:port, blocking, or NO_SOCKET.
net_socket net_connect_loopback(uint16_t port);

// Replaces the file at path with the bytes, whole or not at all: they are
// written to a file beside it (only its user may read it), flushed, and
// renamed over it. False where that failed (the old file stays).
bool file_replace(const char* path, const char* bytes, size_t length);

// True when the path opens as a folder.
bool folder_opens(const char* path);

// True when the path names a regular file (following links).
bool file_is_regular(const char* path);

// True when the path names anything at all (following links).
bool path_exists(const char* path);

// Whether commands for the user to run are written for PowerShell, the
// shell of Windows' terminals, rather than for a POSIX shell.
extern const bool COMMANDS_FOR_POWERSHELL;

// The characters that end a folder's name in a path: "/", and on Windows "\\" too.
extern const char* const PATH_SEPARATORS;

// Calls visit with the name of each regular file (after following links) in
// the folder, in the system's order, not looking into subfolders; false when
// the folder does not open. Nothing is allocated (the entries are read into a
// static buffer), so visit must not read a folder itself.
typedef void (*FolderVisit)(const char* name, void* context);
bool folder_files(const char* path, FolderVisit visit, void* context);

// Why a file did not open, in the terms its answer needs.
enum FileProblem {
    FILE_OPENED,    // it opened
    FILE_MISSING,   // missing (a dangling link too), or unreadable for a
                    // reason that trying again will not mend
    FILE_IRREGULAR, // there, but no regular file: a folder, a device, a FIFO
    FILE_NO_ACCESS, // the system refused us permission
    FILE_BUSY       // out of descriptors, or held by another program: later may do
};

// Opens a regular file for reading without ever blocking (a FIFO or a device is
// refused, not waited on), as a handle no child process inherits, and gives
// its size; NO_FILE when it is missing, no regular file, or cannot be read,
// with the reason in *problem where one is asked for. What the path names is
// looked at first, so a folder or a missing file is told apart on every
// system, whatever the open would have said of it.
opened_file file_open_regular(const char* path, uint64_t* size, FileProblem* problem = nullptr);

// The file's last modification, in the system's own unit (for telling a
// changed file from the one seen before); 0 where it cannot be told.
int64_t file_modified(opened_file f);

// The file's last modification in seconds since 1970 (UTC), or 0.
int64_t file_modified_seconds(opened_file f);

// Reads up to len bytes at offset: a count, 0 at the end of the file, or -1.
long file_read_at(opened_file f, uint64_t offset, char* buf, size_t len);

void file_close(opened_file f);

// A result of net_send_file besides those of net_send.
const long NET_UNSUPPORTED = -3;

// Sends up to len bytes of the file from offset straight from the system's
// file pages (no copy in the program): a count, or NET_FAILED, NET_WOULD_BLOCK,
// or NET_UNSUPPORTED where the system has no such call, or will not send from
// this file (then read and send). A file that ends before offset + len gives
// NET_FAILED.
long net_send_file(net_socket s, opened_file f, uint64_t offset, size_t len);

// A file that holds the program's constant bytes at *offset, for
// net_send_file to send them from, as a handle no child inherits: the
// program's own executable where its pages hold them (read once to be sure;
// the system's file pages are the fastest source), else a sealed in-memory
// copy (offset 0); NO_FILE where the system has neither.
opened_file file_holding_bytes(const char* bytes, size_t size, uint64_t* offset);

// Fills buf with len bytes from the system's random source (for secrets);
// false when it cannot.
bool random_bytes(unsigned char* buf, size_t len);

// Milliseconds of a clock that never goes back.
int64_t clock_ms();

// Asks the desktop to open the URL in the default browser, without waiting
// for the browser. Where the opener cannot start or fails and nobody sees
// the program's output (a run from the desktop, the windowless program),
// the user is told "Tambour Loft Player: no browser opened; open URL": in a
// notification (where notify-send is found), or a message box.
void open_url_in_browser(const char* url);

// The windowless program (the entry of the Windows executable without a
// console says so at its start): what a console program writes on standard
// error, it tells the user by tell_user.
void set_windowless();

// Tells the user a line where no console shows it: the windowless program
// shows it in a message box, from a thread of its own so that the loop goes
// on serving while it is open (with wait, until it is closed); anywhere
// else this does nothing, the line being on standard error already. The
// test hook TAMBOUR_MESSAGE_LOG names a file the line is added to instead.
void tell_user(const char* line, bool wait);

// The converter a run starts for what the browser cannot play, as its file
// is called on this system ("ffmpeg", "ffmpeg.exe").
extern const char* const CONVERTER_NAME;

// True when the path names a regular file this user may run.
bool program_runs(const char* path);

// The path made absolute (against the current folder), into out; false where
// it does not fit or the current folder cannot be told.
bool absolute_path(const char* path, char* out, size_t room);

// Looks for the named program in each absolute folder of the PATH, in order
// (empty and relative entries are passed over, so that nothing runs from the
// current folder): its absolute path into out, or false where none runs.
bool find_program(const char* name, char* out, size_t room);

// A child process that converts: its standard output and error come through
// pipes whose read ends the loop polls as sockets (net_poll takes them), its
// standard input is the null device, and it gets no other descriptor or
// handle of ours. It is in a process group of its own, has no console
// window, and dies with the program, however the program ends.
struct ChildProcess {
    intptr_t id;    // the process (a pid, or a process handle)
    net_socket out; // its standard output's read end, non-blocking
    net_socket err; // its standard error's read end, non-blocking
};

// Starts program (an absolute path) with the arguments (argv[0] first, then
// the rest, nullptr last), as an argument vector: no shell sees them. False
// where it cannot start.
bool child_start(const char* program, const char* const* argv, ChildProcess* child);

// Reads from one of a child's pipes: a count, NET_CLOSED at its end,
// NET_WOULD_BLOCK when nothing waits, NET_FAILED.
long child_read(net_socket pipe, char* buf, size_t len);

// Moves up to len bytes from one of a child's pipes to the socket without a
// copy in the program (splice): a count, NET_CLOSED at the pipe's end,
// NET_WOULD_BLOCK when the pipe is empty or the socket full (child_pipe_empty
// tells which), NET_FAILED when the socket failed, or NET_UNSUPPORTED where the
// system cannot (then read and send).
long child_splice(net_socket pipe, net_socket s, size_t len);

// True when nothing waits in the pipe.
bool child_pipe_empty(net_socket pipe);

// Closes one of a child's pipes (a child that writes on then finds it broken).
void child_close_pipe(net_socket pipe);

// Asks the child (its whole group) to end; with force, ends it at once.
void child_end(const ChildProcess& child, bool force);

// True once the child has ended and nothing of it is left (reaped); never waits.
bool child_gone(const ChildProcess& child);

// Whether this system's build starts converters at all.
extern const bool CHILDREN_CONVERT;
