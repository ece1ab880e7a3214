// A companion program's stand-in for the shared-view tests: opens a view the station made,
// writes one text into it and waits for the station's answer.
//   shmpartner NAME request TEXT   write TEXT, print "written", wait for another text, print it
//   shmpartner NAME flood COUNT    overwrite the whole view COUNT times with bytes and no end
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4) return 64;
    const std::size_t size = 10000;
    const int fd = shm_open((std::string("/") + argv[1]).c_str(), O_RDWR, 0);
    if (fd < 0) return 65;
    char *view = static_cast<char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    if (view == MAP_FAILED) return 66;
    volatile char *v = view;
    if (std::strcmp(argv[2], "flood") == 0) {
        std::puts("started");
        std::fflush(stdout);
        const long count = std::atol(argv[3]);
        for (long i = 0; i < count; ++i)
            for (std::size_t at = 0; at < size; ++at) v[at] = char('A' + (i + long(at)) % 26);
        return 0;
    }
    const std::string text = argv[3];
    std::memcpy(view, text.c_str(), text.size() + 1);
    std::puts("written");
    std::fflush(stdout);
    // The station answers within its poll; give up after about a minute.
    for (int i = 0; i < 60000; ++i) {
        if (std::strncmp(view, text.c_str(), text.size() + 1) != 0) {
            std::string answer(view, strnlen(view, size));
            std::puts(answer.c_str());
            return 0;
        }
        usleep(1000);
    }
    return 2;
}
