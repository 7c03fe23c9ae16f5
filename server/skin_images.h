// Where the skin images of a skins folder are: FOLDER/KEY.jpg.
#pragma once

#include <stddef.h>

// Room for an image path; a folder whose image paths do not fit is refused.
const size_t IMAGE_PATH_SIZE = 4096;

// Writes the path of the skin's image; false when it does not fit.
bool skin_image_path(const char* folder, int skin, char* path, size_t size);

// How many of the listed skins have a regular file as their image in the folder.
int count_skin_images(const char* folder);
