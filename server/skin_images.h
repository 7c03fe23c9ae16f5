// The skin images of a skins folder: where they are (FOLDER/KEY.jpg), which
// folders can serve them, and which files are served.
#pragma once

#include "platform/platform.h"
#include "resources/skin_keys.h"

#include <stddef.h>
#include <stdint.h>

// Room for an image path; a folder whose image paths do not fit is refused.
const size_t IMAGE_PATH_SIZE = 4096;

// Largest skin image served; a larger file gets the missing-image answer.
const uint64_t IMAGE_LIMIT = (uint64_t)32 << 20;

// Writes the path of the skin's image; false when it does not fit.
bool skin_image_path(const char* folder, int skin, char* path, size_t size);

// True when the folder opens as a folder and its image paths fit their buffer.
bool skins_folder_usable(const char* folder);

// How many of the listed skins have a regular file as their image in the folder.
int count_skin_images(const char* folder);

// Opens the skin's image for sending, with its size now: NO_FILE when it is
// missing, no regular file, unreadable or larger than IMAGE_LIMIT, with the
// reason in *problem (FILE_MISSING for one too large).
opened_file open_skin_image(const char* folder, int skin, uint64_t* size, FileProblem* problem);
