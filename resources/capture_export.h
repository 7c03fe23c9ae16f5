// Writing the embedded capture to a file.
#pragma once

// Writes SCREENSHOT_PNG to the path and reports on the console. Returns the exit
// status: 0 when the whole file was written, 1 (with the "screenshot" report on
// standard error, and no file left behind) when it could not be.
int export_capture(const char* path, const char* theme);
