#include "page_builder.h"

#include "equalizer.h"
#include "text_files.h"

#include <stdio.h>

#include <sstream>

// Redirects only the messages printed here; read_file and the list readers write to stderr
// themselves.
FILE* page_messages = stderr;

// Fits element text and double-quoted attribute values; a single quote passes unchanged.
static std::string html_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

static bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// Joins a script's lines into one. Lines are trimmed, so two words on either
// side of a line break would merge, and a comment would swallow what follows:
// both are refused rather than miscompiled.
// The text as a script's string literal in double quotes: a backslash, a
// quote and each line break escaped, and "<" written \x3C, so that no
// "</script" or "<!--" inside it can end or change the script around it.
static std::string script_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '<') {
            out += "\\x3C";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Joins a script's lines into one. Lines are trimmed, so two words on either
// side of a line break would merge, and a comment would swallow what follows:
// both are refused rather than miscompiled.
static bool join_lines(const std::string& name, const std::string& text, std::string* out) {
    // The stream takes its own copy of the text before out is cleared; include_file relies on
    // this, as it passes the same string for both.
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    out->clear();
    while (std::getline(lines, line)) {
        // Blank lines are counted before they are skipped, so a message names the line as an
        // editor shows it.
        number++;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            continue;
        }
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        // "return" before "x" would become "returnx" and is refused; "a;" before "b" joins as
        // "a;b".
        bool merges = !out->empty() && is_word_char(out->back()) && is_word_char(line[0]);
        // The search knows nothing of strings, so a "//" inside a quoted address is refused as
        // well.
        if (merges || line.find("//") != std::string::npos) {
            fprintf(page_messages,
                    "%s:%d: cannot be joined onto one line (a comment, or a word "
                    "on either side of the line break)\n",
                    name.c_str(), number);
            return false;
        }
        *out += line;
    }
    return true;
}

// The result points into sources.themes and holds only while that vector is unchanged.
static const Theme* find_theme(const PageSources& sources, const std::string& name) {
    for (const Theme& theme : sources.themes) {
        if (theme.name == name) {
            return &theme;
        }
    }
    return nullptr;
}

static bool find_address(const PageSources& sources, const std::string& name, std::string* value) {
    for (const std::string& pair : sources.addresses) {
        size_t blank = pair.find(' ');
        // The size test stops a name from matching on a mere prefix, and an entry without a blank
        // never matches, because npos equals no name's size.
        if (pair.compare(0, blank, name) == 0 && blank == name.size()) {
            *value = pair.substr(blank + 1);
            return true;
        }
    }
    if (name == "SECOND_CLIP_HOST" && find_address(sources, "SECOND_CLIP_URL", value)) {
        size_t start = value->find("://");
        start = start == std::string::npos ? 0 : start + 3;
        *value = value->substr(start, value->find('/', start) - start);
        return true;
    }
    return false;
}

// Names and colours go in unescaped because read_themes admits only lower-case letters, hyphens
// and hex colours. The names are quoted since a hyphen cannot stand in a bare script key.
static std::string themes_literal(const PageSources& sources) {
    std::string out = "{";
    for (const Theme& theme : sources.themes) {
        // A size above 1 means a theme already follows the brace, so the comma goes before every
        // theme but the first.
        out += out.size() > 1 ? ",\n" : "\n";
        out += "  \"" + theme.name + "\": [";
        for (int i = 0; i < 4; i++) {
            out += (i ? ", \"" : "\"") + theme.colours[i] + "\"";
        }
        out += "]";
    }
    return out + "\n}";
}

static std::string skin_options(const PageSources& sources) {
    std::string out;
    for (const Skin& skin : sources.skins) {
        // The key needs no escaping, as read_skins limits its characters; the label may be free
        // text from the list.
        out += "<option value=\"" + skin.key + "\">" + html_escaped(skin.label) + "</option>";
    }
    return out;
}

// What one expansion has seen so far: the files being included, outermost
// first, and the work done, so that no edit can make the build loop or grow
// without end.
struct Expansion {
    // Holds only files opened by a directive, not the starting template, so a cycle through that
    // one shows a round later.
    std::vector<std::string> including;
    // Counts over the whole expansion and never goes down when a file is finished.
    size_t directives = 0;
};

static bool expand(const PageSources& sources, const std::string& text, Expansion* state,
                   std::string* out);

// A name of the page folder itself: no path can lead out of it.
static bool plain_file_name(const std::string& name) {
    // made_of refuses an empty name first, so name[0] is a real character.
    return made_of(name, "abcdefghijklmnopqrstuvwxyz"
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") &&
           name[0] != '.';
}

static bool include_file(const PageSources& sources, const std::string& verb,
                         const std::string& name, Expansion* state, std::string* out) {
    if (!plain_file_name(name)) {
        fprintf(page_messages, "page template: {%%%s %s%%} must name a file of the page folder\n",
                verb.c_str(), name.c_str());
        return false;
    }
    for (const std::string& open : state->including) {
        if (open == name) {
            std::string chain;
            for (const std::string& file : state->including) {
                chain += file + " -> ";
            }
            fprintf(page_messages, "page template: include cycle %s%s\n", chain.c_str(),
                    name.c_str());
            return false;
        }
    }
    std::string text;
    if (!sources.read(sources.folder + "/" + name, &text)) {
        return false;
    }
    if (verb == "line" && !join_lines(name, text, &text)) {
        return false;
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    state->including.push_back(name);
    bool ok = expand(sources, text, state, out);
    state->including.pop_back();
    if (ok && verb == "string") {
        *out = script_string(*out);
    }
    return ok;
}

static bool expand_directive(const PageSources& sources, const std::string& directive,
                             Expansion* state, std::string* out) {
    size_t blank = directive.find(' ');
    std::string verb = directive.substr(0, blank);
    std::string argument = blank == std::string::npos ? "" : directive.substr(blank + 1);
    if (verb == "include" || verb == "line" || verb == "string") {
        return include_file(sources, verb, argument, state, out);
    }
    if (verb == "palette") {
        const Theme* theme = find_theme(sources, argument);
        if (theme) {
            *out = "--bg:" + theme->colours[0] + ";--panel:" + theme->colours[1] +
                   ";--txt:" + theme->colours[2] + ";--acc:" + theme->colours[3];
            return true;
        }
    } else if (directive == "themes") {
        *out = themes_literal(sources);
        return true;
    } else if (directive == "skin-options") {
        *out = skin_options(sources);
        return true;
    } else if (directive == "equalizer-bands") {
        *out = equalizer_bands();
        return true;
    } else if (find_address(sources, directive, out)) {
        return true;
    }
    fprintf(page_messages, "page template: unknown directive {%%%s%%}\n", directive.c_str());
    return false;
}

static bool too_large(const std::string& document) {
    // A document of exactly PAGE_LIMIT bytes still passes.
    if (document.size() <= PAGE_LIMIT) {
        return false;
    }
    fprintf(page_messages, "page template: the document grows past %zu bytes\n", PAGE_LIMIT);
    return true;
}

static bool expand(const PageSources& sources, const std::string& text, Expansion* state,
                   std::string* out) {
    std::string result;
    size_t at = 0;
    for (;;) {
        size_t open = text.find("{%", at);
        if (open == std::string::npos) {
            break;
        }
        // Starting behind the opening mark keeps "{%}" from closing itself with its own percent
        // sign.
        size_t close = text.find("%}", open + 2);
        if (close == std::string::npos) {
            fprintf(page_messages, "page template: \"{%%\" without \"%%}\"\n");
            return false;
        }
        // Counted before it is expanded, so nested directives add to the same total.
        if (++state->directives > DIRECTIVE_LIMIT) {
            fprintf(page_messages,
                    "page template: more than %zu directives (files included over and over)\n",
                    DIRECTIVE_LIMIT);
            return false;
        }
        std::string piece;
        if (!expand_directive(sources, text.substr(open + 2, close - open - 2), state, &piece)) {
            return false;
        }
        result.append(text, at, open - at);
        // The piece is not scanned again, since at moves on in the original text. In "a{%x%}b"
        // open is 1, close is 4, the directive is "x" and the scan resumes at 6.
        result += piece;
        if (too_large(result)) {
            return false;
        }
        at = close + 2;
    }
    // Adds the tail behind the last directive, or the whole text if there was none; the loop's
    // size check has not seen it, hence the second one.
    result.append(text, at, std::string::npos);
    if (too_large(result)) {
        return false;
    }
    *out = result;
    return true;
}

bool expand_template(const PageSources& sources, const std::string& text, std::string* out) {
    Expansion state;
    return expand(sources, text, &state, out);
}

// Expects fresh sources: skins are replaced, but addresses are appended. Both lists come straight
// from disk, not through sources->read.
bool read_page_sources(const std::string& folder, const std::vector<Theme>& themes,
                       PageSources* sources) {
    sources->folder = folder;
    sources->themes = themes;
    std::vector<ListLine> addresses;
    if (!read_skins(folder + "/skins.txt", &sources->skins) ||
        !read_list(folder + "/addresses.txt", &addresses)) {
        return false;
    }
    for (const ListLine& line : addresses) {
        sources->addresses.push_back(line.text);
    }
    return true;
}

bool build_page(const PageSources& sources, std::string* html) {
    std::string text;
    if (!sources.read(sources.folder + "/index.html.in", &text) ||
        !expand_template(sources, text, html)) {
        return false;
    }
    // Text after the frame script would land in body beside the frame, so the
    // document ends exactly with its closing tags.
    while (!html->empty() && (html->back() == '\n' || html->back() == '\r')) {
        html->pop_back();
    }
    return true;
}
