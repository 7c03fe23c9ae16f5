// The order people expect of file names: runs of digits compare as numbers,
// so "ep2" comes before "ep10", and letters compare in any case.
#pragma once

// Less than, equal to or greater than zero as a sorts before, as b, or after
// b. Names that this order holds equal ("Ep01", "ep1") are told apart by
// their bytes, so only the same name compares equal.
int natural_compare(const char* a, const char* b);
