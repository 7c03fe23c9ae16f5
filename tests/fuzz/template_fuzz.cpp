// The page generator's template expander over an in-memory page folder made
// from the fuzzer's bytes: whatever the files say, expansion ends, with the
// document or with a message, never with a crash, a hang or runaway growth.
#include "page_builder.h"

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>

// The folder's files: the bytes split at zero bytes are the files named a, b, c, ...
static std::map<std::string, std::string> files;

static bool read_memory_file(const std::string& path, std::string* bytes) {
    auto found = files.find(path.substr(path.rfind('/') + 1));
    if (found == files.end()) {
        return false;
    }
    *bytes = found->second;
    return true;
}

static PageSources make_sources() {
    PageSources sources;
    sources.folder = "page";
    sources.read = read_memory_file;
    Theme nord = {"nord", {"#2e3440", "#3b4252", "#eceff4", "#88c0d0"}};
    sources.themes = {nord};
    sources.skins = {{"gravel", "gravel", "Gravel"}, {"clay_roof_tiles", "tiles", "Clay & <Roof>"}};
    sources.addresses = {"DEMO_CLIP_URL https://example.test/media/cc0-videos/flower.mp4",
                         "SECOND_CLIP_URL https://second.test/clip.mp4"};
    return sources;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The messages of refused templates are the expected outcome; keep them quiet.
    page_messages = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PageSources sources = make_sources();
    files.clear();
    std::string bytes((const char*)data, size);
    char name = 'a';
    size_t start = 0;
    for (;;) {
        size_t end = bytes.find('\0', start);
        files[std::string(1, name++)] = bytes.substr(start, end - start);
        if (end == std::string::npos || name > 'h') {
            break;
        }
        start = end + 1;
    }
    std::string html;
    if (expand_template(sources, files["a"], &html) && html.size() > PAGE_LIMIT) {
        abort();
    }
    return 0;
}
