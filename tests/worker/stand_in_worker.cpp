// A stand-in for folivane-extract, for tests only: the tests put it beside a copy of the program
// under the worker's name. It misbehaves on request, as no real PDF does on demand:
//   NAME.crash.pdf  writes half a page of text, then dies of a segmentation fault;
//   NAME.hang.pdf   writes its process id to NAME.hang.pdf.started, then never ends;
//   NAME.pages.pdf  says it has read page after page of 30, one every 100 ms, as a long scan
//                   does, then writes one page of text and ends well.
// Any other file is handed to the real worker, so a batch mixes both.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

int main(int argc, char** argv) {
    const std::string pdf = argc > 1 ? argv[argc - 1] : "";
    const auto ends_with = [&pdf](std::string_view suffix) {
        return pdf.size() >= suffix.size() &&
               pdf.compare(pdf.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends_with(".crash.pdf")) {
        constexpr std::string_view half = "\n--- Page 1 ---\nThe first half of a page";
        (void)!write(STDOUT_FILENO, half.data(), half.size());
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
    }
    if (ends_with(".hang.pdf")) {
        // Written under another name and renamed, so a reader never sees half of it.
        const std::string marker = pdf + ".started";
        const std::string partial = marker + ".part";
        if (FILE* file = std::fopen(partial.c_str(), "w")) {
            std::fprintf(file, "%ld\n", static_cast<long>(getpid()));
            std::fclose(file);
            std::rename(partial.c_str(), marker.c_str());
        }
        for (;;) {
            pause();
        }
    }
    if (ends_with(".pages.pdf")) {
        constexpr int pages = 30;
        for (int done = 1; done <= pages; ++done) {
            usleep(100 * 1000);
            std::fprintf(stderr, "folivane-progress %d %d\n", done, pages);
            std::fflush(stderr);
        }
        constexpr std::string_view text = "\n--- Page 1 ---\nread slowly\n";
        (void)!write(STDOUT_FILENO, text.data(), text.size());
        return 0;
    }
    execv(FOLIVANE_EXTRACT_EXE, argv);
    std::perror("cannot run the real worker");
    return 1;
}
