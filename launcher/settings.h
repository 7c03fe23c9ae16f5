// The launch settings, filled once from the command line and only read afterwards.
#pragma once

struct Settings {
    const char* theme = "github-dark";  // the default or a value that passed the theme check
    const char* geometry = "1600x1100"; // any text; printed in the banner only
    bool fullscreen = false;            // adds "&fullscreen" to the Player URL
    bool open_browser = true;           // whether the browser is asked to open the URL
    bool quiet = false;                 // whether the banner is left out
    int port = 9229;                    // 0 … 65535; 0 lets the system choose
    bool port_given = false;            // "--port" named it: no other port will do
    const char* skins = nullptr;        // the folder the skin images come from, or none
    const char* media = nullptr;        // the file the page plays instead of the demo clip, or none
    const char* media_token = nullptr;  // the run's secret in the media address, once made
    const char* alive_token = nullptr;  // with exit_with_page: the same secret, for the alive route
    bool exit_with_page = false;        // "--exit-with-page": the run ends once its page is gone
    char** operands = nullptr;          // the arguments after "--": files and folders to play
    int operand_count = 0;
    const char* subtitles[32] = {}; // the files of --subtitles, in order (empty values left out)
    int subtitle_count = 0;
    const char* ffmpeg = nullptr;    // the converter "--ffmpeg" names, or none (found on the PATH)
    bool convert = true;             // "--no-convert": never convert
    bool resume = true;              // "--no-resume": neither read nor write where files stopped
    const char* converter = nullptr; // the converter found for a media run, as an absolute path
};
