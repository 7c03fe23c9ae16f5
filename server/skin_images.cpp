/*
 * Each lookup builds its path with one function, whose fit test gives the same answer for every
 * skin, so a folder is accepted or refused as a whole.
 */
#include "server/skin_images.h"

#include <stdio.h>
#include <string.h>

// The skin indexes SKIN_KEYS unchecked, so callers must keep it from 0 to SKIN_COUNT - 1.
bool skin_image_path(const char* folder, int skin, char* path, size_t size) {
    // The longest key decides whether every path of the folder fits.
    if (strlen(folder) + 1 + SKIN_KEY_LONGEST + 4 >= size) {
        // Equality is refused too, as the ending zero byte needs room.
        return false;
    }
    snprintf(path, size, "%s/%s.jpg", folder, SKIN_KEYS[skin]);
    return true;
}

bool skins_folder_usable(const char* folder) {
    char path[IMAGE_PATH_SIZE];
    // An empty name would give "/KEY.jpg", at the root.
    return folder[0] != '\0' && skin_image_path(folder, 0, path, sizeof path) &&
           folder_opens(folder);
}

int count_skin_images(const char* folder) {
    int count = 0;
    for (size_t i = 0; i < SKIN_COUNT; i++) {
        char path[IMAGE_PATH_SIZE];
        if (skin_image_path(folder, (int)i, path, sizeof path) && file_is_regular(path)) {
            count++;
        }
    }
    return count;
}

opened_file open_skin_image(const char* folder, int skin, uint64_t* size, FileProblem* problem) {
    char path[IMAGE_PATH_SIZE];
    *problem = FILE_MISSING;
    if (!skin_image_path(folder, skin, path, sizeof path)) {
        return NO_FILE;
    }
    opened_file file = file_open_regular(path, size, problem);
    if (file != NO_FILE && *size > IMAGE_LIMIT) {
        // The caller gets NO_FILE, so the file must be closed here.
        file_close(file);
        *problem = FILE_MISSING;
        return NO_FILE;
    }
    return file;
}
