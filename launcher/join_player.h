// One player: a run that ends with its page and has files to play either
// joins the player already running (its files are added to that player's
// list, and it ends) or becomes the player that later runs join. The
// runtime folder's "player" file says where the player is: its port, its
// process and its join token.
#pragma once

#include "launcher/settings.h"

enum JoinOutcome {
    JOIN_BECAME_PLAYER, // this run made the file: it writes where it is once it listens
    JOIN_ADDED,         // its files went to the running player: the run ends with status 0
    JOIN_ALONE          // no file could be made or read: this run plays on its own
};

// Joins the running player, or claims its place (the file made empty, at
// once, so that runs started together find it taken), or neither. A file
// whose process is gone, is not its user's, or whose port does not take the
// join is replaced. Prints "added N files to the running player on port P".
JoinOutcome join_or_claim(const Settings& settings);

// Writes the claimed file: this run's port, its process and the join token
// (32 hex digits). Removed when the run ends, by any path it can see.
void player_file_write(int port, const char* join_token);
