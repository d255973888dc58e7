/*
 * EditNumber leaves the caller's number as it was and draws nothing.
 */
#include "console/edit_number.h"

void EditNumber(int, int, int, int32_t&) {}
