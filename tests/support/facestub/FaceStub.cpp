// A stand-in for the optional face library: answers the box named in the environment
// variable STATION_FACE_ANSWER (up to 15 characters, written as given), or leaves the
// buffer untouched. It records the grey buffer's first byte in STATION_FACE_FIRST.
#include <cstdlib>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int GetEyePosition(char *result, const unsigned char *grey, int width, int height)
{
    if (!result || !grey || width <= 0 || height <= 0) return 0;
    char first[8];
    std::snprintf(first, sizeof first, "%d", int(grey[0]));
    setenv("STATION_FACE_FIRST", first, 1);
    const char *answer = std::getenv("STATION_FACE_ANSWER");
    if (!answer) return 0;
    const size_t n = std::strlen(answer) < 15 ? std::strlen(answer) : 15;
    std::memcpy(result, answer, n);
    result[n] = 0;
    return 1;
}
