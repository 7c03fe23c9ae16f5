#include "server/skin_images.h"

#include "platform/platform.h"
#include "resources/skin_keys.h"

#include <stdio.h>
#include <string.h>

bool skin_image_path(const char* folder, int skin, char* path, size_t size) {
    // The longest key decides whether every path of the folder fits.
    size_t longest = 0;
    for (size_t i = 0; i < SKIN_COUNT; i++) {
        size_t length = strlen(SKIN_KEYS[i]);
        longest = length > longest ? length : longest;
    }
    if (strlen(folder) + 1 + longest + 4 >= size) {
        return false;
    }
    snprintf(path, size, "%s/%s.jpg", folder, SKIN_KEYS[skin]);
    return true;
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
