// Sending one answer, against a stand-in for the system's socket and file
// calls: a socket that takes a few bytes a call, a file the system may refuse
// to send from, reads that come back short. Paths that Linux itself never
// takes (the staged copy) run here too.
#include "server/answer_sending.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// The stand-in system: one socket, one file.
struct FakeSystem {
    std::string received;            // what the peer has got
    size_t room = 1000;              // bytes the socket takes per call
    bool every_other_blocks = false; // every second send finds the socket full
    int calls = 0;                   //
    std::string file;                // the file's bytes
    long sendfile_refused_from = -1; // offsets from here get NET_UNSUPPORTED (-1: never)
    bool sendfile_missing = false;   // no sendfile at all
    size_t read_most = STAGING_SIZE; // bytes one read gives at most
    int closed = 0;                  // file_close calls
    int file_sends = 0;              // net_send_file calls that sent
} fake;

const opened_file FAKE_FILE = 7;

// The bytes the socket takes now, or 0 when it is full.
size_t take(size_t wanted) {
    if (fake.every_other_blocks && fake.calls++ % 2 == 1) {
        return 0;
    }
    return wanted < fake.room ? wanted : fake.room;
}

} // namespace

long net_send(net_socket, const char* buf, size_t len) {
    size_t n = take(len);
    fake.received.append(buf, n);
    return n ? (long)n : NET_WOULD_BLOCK;
}

long net_send_more(net_socket s, const char* buf, size_t len) {
    return net_send(s, buf, len);
}

long net_send_pair(net_socket, const char* first, size_t first_len, const char* second,
                   size_t second_len) {
    size_t n = take(first_len + second_len);
    size_t from_first = n < first_len ? n : first_len;
    fake.received.append(first, from_first);
    fake.received.append(second, n - from_first);
    return n ? (long)n : NET_WOULD_BLOCK;
}

long net_send_file(net_socket, opened_file f, uint64_t offset, size_t len) {
    EXPECT_EQ(f, FAKE_FILE);
    if (fake.sendfile_missing ||
        (fake.sendfile_refused_from >= 0 && offset >= (uint64_t)fake.sendfile_refused_from)) {
        return NET_UNSUPPORTED;
    }
    if (offset + len > fake.file.size()) {
        return NET_FAILED;
    }
    size_t n = take(len);
    fake.received.append(fake.file, (size_t)offset, n);
    fake.file_sends += n > 0;
    return n ? (long)n : NET_WOULD_BLOCK;
}

long file_read_at(opened_file f, uint64_t offset, char* buf, size_t len) {
    EXPECT_EQ(f, FAKE_FILE);
    if (offset >= fake.file.size()) {
        return 0;
    }
    size_t n = fake.file.size() - (size_t)offset;
    n = n < len ? n : len;
    n = n < fake.read_most ? n : fake.read_most;
    memcpy(buf, fake.file.data() + offset, n);
    return (long)n;
}

void file_close(opened_file f) {
    EXPECT_EQ(f, FAKE_FILE);
    fake.closed++;
}

namespace {

char staging[STAGING_SIZE];

// An answer of the header and a body of length bytes from the source.
Outgoing answer(BodySource body, const char* block, uint64_t length) {
    Outgoing out;
    out.staged_bytes = staging;
    clear_outgoing(&out);
    out.header_length = (size_t)snprintf(out.header, sizeof out.header, "HEADER %lu\r\n\r\n",
                                         (unsigned long)length);
    out.body = body;
    out.block = block;
    out.file = body == BODY_BLOCK_FILE || body == BODY_OWN_FILE ? FAKE_FILE : NO_FILE;
    out.body_length = length;
    return out;
}

// Sends until done, a failure, or a bounded number of calls: the last result.
long send_all(Outgoing* out) {
    long n = NET_WOULD_BLOCK;
    for (int i = 0; i < 100000 && !outgoing_done(out); i++) {
        n = send_outgoing(out, 3);
        if (n != NET_WOULD_BLOCK && n <= 0) {
            return n;
        }
    }
    return outgoing_done(out) ? 1 : n;
}

std::string body_of(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++) {
        bytes[i] = (char)('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

} // namespace

TEST(AnswerSending, EveryBodySourceArrivesWhole) {
    const std::string body = body_of(3 * STAGING_SIZE + 123);
    const struct {
        const char* name;
        BodySource source;
        bool every_other_blocks;
        bool sendfile_missing;
        long sendfile_refused_from;
        size_t read_most;
    } cases[] = {
        {"a block", BODY_BLOCK, false, false, -1, STAGING_SIZE},
        {"a block, the socket often full", BODY_BLOCK, true, false, -1, STAGING_SIZE},
        {"a block's file", BODY_BLOCK_FILE, false, false, -1, STAGING_SIZE},
        {"a file, the socket often full", BODY_OWN_FILE, true, false, -1, STAGING_SIZE},
        {"a file where there is no sendfile", BODY_OWN_FILE, false, true, -1, STAGING_SIZE},
        {"a file sendfile refuses at its first byte", BODY_OWN_FILE, true, false, 0, STAGING_SIZE},
        {"a file read back short", BODY_OWN_FILE, false, true, -1, 777},
        {"a file read back short, the socket often full", BODY_OWN_FILE, true, true, -1, 100},
    };
    for (const auto& c : cases) {
        fake = FakeSystem();
        fake.file = body;
        fake.every_other_blocks = c.every_other_blocks;
        fake.sendfile_missing = c.sendfile_missing;
        fake.sendfile_refused_from = c.sendfile_refused_from;
        fake.read_most = c.read_most;
        Outgoing out = answer(c.source, body.data(), body.size());
        EXPECT_EQ(send_all(&out), 1) << c.name;
        std::string header(out.header, out.header_length);
        EXPECT_TRUE(fake.received == header + body) << c.name << ": " << fake.received.size();
    }
}

TEST(AnswerSending, AFileThatCannotGoOnFailsTheAnswer) {
    const std::string body = body_of(2 * STAGING_SIZE);
    const struct {
        const char* name;
        bool sendfile_missing;
        long sendfile_refused_from; // a refusal after the first byte
        size_t file_size;           // the file shrank to this after the header promised more
    } cases[] = {
        {"sendfile refuses midway", false, 5000, body.size()},
        {"the file shrank, sent by sendfile", false, -1, 5000},
        {"the file shrank, sent staged", true, -1, STAGING_SIZE + 5000},
    };
    for (const auto& c : cases) {
        fake = FakeSystem();
        fake.file = body.substr(0, c.file_size);
        fake.sendfile_missing = c.sendfile_missing;
        fake.sendfile_refused_from = c.sendfile_refused_from;
        Outgoing out = answer(BODY_OWN_FILE, nullptr, body.size());
        EXPECT_EQ(send_all(&out), NET_FAILED) << c.name;
        EXPECT_FALSE(outgoing_done(&out)) << c.name;
    }
}

TEST(AnswerSending, OnlyTheAnswersOwnFileIsClosed) {
    const std::string body = body_of(100);
    for (BodySource source : {BODY_NONE, BODY_BLOCK, BODY_BLOCK_FILE, BODY_OWN_FILE}) {
        fake = FakeSystem();
        fake.file = body;
        Outgoing out = answer(source, body.data(), source == BODY_NONE ? 0 : body.size());
        EXPECT_EQ(send_all(&out), 1);
        release_body(&out);
        release_body(&out); // a second release closes nothing more
        EXPECT_EQ(fake.closed, source == BODY_OWN_FILE ? 1 : 0) << source;
        EXPECT_EQ(out.file, NO_FILE);
    }
}

// A file's body leaves in pieces of FILE_SEND_MOST at most, however much the
// socket would take: a whole piece is what tells the loop to let the other
// connections have their turn.
TEST(AnswerSending, AFileGoesInPieces) {
    const std::string body = body_of(2 * FILE_SEND_MOST + 1000);
    for (BodySource source : {BODY_BLOCK_FILE, BODY_OWN_FILE}) {
        fake = FakeSystem();
        fake.file = body;
        fake.room = body.size() * 2;
        Outgoing out = answer(source, body.data(), body.size());
        std::vector<long> sends;
        while (!outgoing_done(&out) && sends.size() < 10) {
            sends.push_back(send_outgoing(&out, 3));
        }
        const std::vector<long> expected = {(long)out.header_length, (long)FILE_SEND_MOST,
                                            (long)FILE_SEND_MOST, 1000};
        EXPECT_EQ(sends, expected) << source;
        EXPECT_TRUE(fake.received == std::string(out.header, out.header_length) + body) << source;
    }
}

namespace {

int pieces_made = 0;

// A made body of three pieces of 10,000 bytes.
size_t three_pieces(Outgoing* out, char* buf, size_t room) {
    pieces_made++;
    if (out->made == 3) {
        return 0;
    }
    out->made++;
    size_t n = room < 10000 ? room : 10000;
    memset(buf, (int)('0' + out->made), n);
    return n;
}

} // namespace

// However much the socket takes, a turn ends after a whole piece of a file
// or after a made body has made its next piece: no answer holds the loop
// longer than one piece.
TEST(AnswerSending, ATurnEndsAfterOnePiece) {
    fake = FakeSystem();
    fake.room = 64u << 20;
    Outgoing out = answer(BODY_NONE, nullptr, 0);
    start_made_body(&out, three_pieces);
    std::vector<int> made_per_turn;
    TurnEnd end = TURN_LATER;
    for (int turns = 0; turns < 10 && end == TURN_LATER; turns++) {
        int before = pieces_made;
        bool moved;
        end = send_turn(&out, 3, &moved);
        EXPECT_TRUE(moved);
        made_per_turn.push_back(pieces_made - before);
    }
    EXPECT_EQ(end, TURN_ALL_SENT);
    EXPECT_EQ(made_per_turn, (std::vector<int>{1, 1, 1}));
    std::string header(out.header, out.header_length);
    EXPECT_TRUE(fake.received == header + std::string(10000, '1') + std::string(10000, '2') +
                                     std::string(10000, '3'));

    const std::string body = body_of(2 * FILE_SEND_MOST + 1000);
    fake = FakeSystem();
    fake.file = body;
    fake.room = body.size() * 2;
    out = answer(BODY_OWN_FILE, nullptr, body.size());
    std::vector<TurnEnd> ends;
    for (int turns = 0; turns < 10 && (ends.empty() || ends.back() == TURN_LATER); turns++) {
        bool moved;
        ends.push_back(send_turn(&out, 3, &moved));
        EXPECT_EQ(fake.file_sends, turns + 1);
    }
    EXPECT_EQ(ends, (std::vector<TurnEnd>{TURN_LATER, TURN_LATER, TURN_ALL_SENT}));
    EXPECT_TRUE(fake.received == std::string(out.header, out.header_length) + body);

    // A full socket ends the turn with nothing sent.
    fake = FakeSystem();
    fake.room = 0;
    out = answer(BODY_BLOCK, body.data(), 100);
    bool moved = true;
    EXPECT_EQ(send_turn(&out, 3, &moved), TURN_LATER);
    EXPECT_FALSE(moved);
}
