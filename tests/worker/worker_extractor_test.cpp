#include "worker/worker_extractor.h"

#include "convert/batch/batch.h"
#include "convert/batch/read_ahead.h"
#include "convert/failure.h"
#include "convert/reading/page_text.h"
#include "recording_reporter.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "worker/address_sanitizer.h"

namespace folivane::worker {
namespace {

using folivane::testing::slurp;
using folivane::testing::spit;
using folivane::testing::temp_dir;

const std::string fixtures = FOLIVANE_FIXTURES;

// The real worker; with use_server, each file is read by a process forked from a running
// engine, without it by an engine started for the file. Both must behave alike.
worker_options real_worker(bool use_server, int jobs = 1) {
    worker_options options;
    options.worker_path = FOLIVANE_EXTRACT_EXE;
    options.jobs = jobs;
    options.use_server = use_server;
    return options;
}

const bool server_modes[] = {true, false};

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) {
                if (std::stol(line.substr(5)) == pid) {
                    children.push_back(static_cast<pid_t>(std::stol(name)));
                }
                break;
            }
        }
    }
    return children;
}

std::string command_line(pid_t pid) {
    std::string text = slurp("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// The engine servers this test program has started.
std::vector<pid_t> running_servers() {
    std::vector<pid_t> servers;
    for (const pid_t child : children_of(getpid())) {
        if (command_line(child).find("--serve") != std::string::npos) {
            servers.push_back(child);
        }
    }
    return servers;
}

// The stand-in fails on request: NAME.crash.pdf and NAME.hang.pdf (see stand_in_worker.cpp).
worker_options stand_in() {
    worker_options options;
    options.worker_path = FOLIVANE_STAND_IN_WORKER_EXE;
    return options;
}

std::string failure_of(const convert::extractor& extract, const std::string& path) {
    try {
        const std::string text = extract(path);
        return "no failure, text of " + std::to_string(text.size()) + " bytes";
    } catch (const convert::failure& e) {
        return e.what();
    }
}

std::string in_process_failure(const std::string& path) {
    try {
        (void)convert::pdf_to_text(path);
        return "no failure";
    } catch (const convert::failure& e) {
        return e.what();
    }
}

// The process id a hanging stand-in wrote once it had started, or 0 while it has not.
pid_t started_stand_in(const std::string& hang_pdf) {
    const std::string marker = hang_pdf + ".started";
    if (!std::filesystem::exists(marker)) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(slurp(marker)));
}

bool process_is_gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(worker_extractor, gives_the_same_text_as_extraction_in_process) {
    for (const bool use_server : server_modes) {
        for (const int jobs : {1, 3}) {
            const auto extract = make_worker_extractor(real_worker(use_server, jobs));
            for (const char* name :
                 {"hello.pdf", "ligatures.pdf", "forty-pages.pdf", "zero-pages.pdf",
                  "two-columns.pdf", "owner-password-only.pdf"}) {
                const std::string path = fixtures + "/" + name;
                EXPECT_EQ(extract(path), convert::pdf_to_text_with_jobs(path, jobs))
                    << name << " with " << jobs << " jobs, server " << use_server;
            }
        }
    }
}

TEST(worker_extractor, passes_on_the_reasons_of_the_reader_and_the_system) {
    for (const bool use_server : server_modes) {
        const auto extract = make_worker_extractor(real_worker(use_server));
        for (const std::string& path :
             {fixtures + "/not-a-pdf.pdf", fixtures + "/user-password.pdf",
              fixtures + "/page-tree-loop.pdf", fixtures + "/no-such-file.pdf", fixtures}) {
            const std::string reason = in_process_failure(path);
            ASSERT_NE(reason, "no failure") << path;
            EXPECT_EQ(failure_of(extract, path), reason) << "server " << use_server;
        }
    }
}

// A path that cannot be a PDF to read fails with the system's reason before any reader is
// started: with a worker that cannot even be started, these still fail with their own reasons,
// and only a real file comes to the worker.
TEST(worker_extractor, fails_a_path_that_cannot_be_read_without_starting_a_reader) {
    worker_options options;
    options.worker_path = fixtures + "/no-such-worker";
    options.use_server = false;
    const auto extract = make_worker_extractor(options);
    const temp_dir dir;
    const std::string fifo = dir / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = fixtures + "/no-such-file.pdf";
    const std::pair<std::string, std::string> cases[] = {
        {missing, "cannot open '" + missing + "': No such file or directory"},
        {fixtures, "cannot read '" + fixtures + "': Is a directory"},
        {fifo, "cannot read '" + fifo + "': not a regular file"},
        {"/dev/null", "cannot read '/dev/null': not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(failure_of(extract, path), reason);
    }
    EXPECT_NE(failure_of(extract, fixtures + "/hello.pdf").find("no-such-worker"),
              std::string::npos);
}

TEST(worker_extractor, serves_files_from_one_engine_that_ends_with_the_extractor) {
    ASSERT_EQ(running_servers(), std::vector<pid_t>{});
    {
        const auto extract = make_worker_extractor(real_worker(true));
        // Its command line shows a moment after it started.
        std::vector<pid_t> servers;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((servers = running_servers()).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(servers.size(), 1u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(extract(fixtures + "/hello.pdf"),
                      "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
        }
        EXPECT_EQ(running_servers(), servers) << "the same server for every file";
        EXPECT_EQ(children_of(servers.front()), std::vector<pid_t>{})
            << "a file's process lived on";
    }
    EXPECT_EQ(running_servers(), std::vector<pid_t>{});
}

// Past the time limit the worker is killed; with a server, the process it had started for the
// file must die with it, not run on inside the server.
TEST(worker_extractor, stops_the_reader_past_the_time_limit_also_inside_the_server) {
    for (const bool use_server : server_modes) {
        worker_options options = real_worker(use_server);
        options.timeout = std::chrono::seconds(1);
        const auto extract = make_worker_extractor(options);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failure_of(extract, fixtures + "/hostile/qpdf-shared-unnamed-field.pdf"),
                  "the PDF reader took longer than 1 second and was stopped");
        // Not stopped before the time the message names (a coarse timer fires up to 5 % early).
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        const std::vector<pid_t> servers = running_servers();
        EXPECT_EQ(servers.size(), use_server ? 1u : 0u);
        for (const pid_t server : servers) {
            // The kill is on its way; wait for it to land rather than for a fixed time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!children_of(server).empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(children_of(server), std::vector<pid_t>{});
        }
    }
}

// A locked PDF throws password_needed, which reads it again with a password handed to the
// worker's standard input, through the server too; a wrong one asks again, saying so.
TEST(worker_extractor, reads_a_locked_pdf_again_with_its_password) {
    for (const bool use_server : server_modes) {
        SCOPED_TRACE(use_server ? "server" : "no server");
        const auto extract = make_worker_extractor(real_worker(use_server, 2));
        try {
            extract(fixtures + "/user-password.pdf");
            ADD_FAILURE() << "opened without its password";
        } catch (const password_needed& locked) {
            EXPECT_FALSE(locked.wrong_password());
            EXPECT_STREQ(locked.what(), "the document is protected by a password and cannot be "
                                        "opened without it");
            try {
                locked.with_password("bar");
                ADD_FAILURE() << "opened with a wrong password";
            } catch (const password_needed& wrong) {
                EXPECT_TRUE(wrong.wrong_password());
                EXPECT_STREQ(wrong.what(), "the password given does not open the document");
                EXPECT_EQ(wrong.with_password("baz"), "\n--- Page 1 ---\nSecret!\n\n");
            }
        }
    }
}

TEST(worker_extractor, finds_the_worker_beside_the_running_program) {
    // The tests are built into the same folder as the programs.
    EXPECT_EQ(make_worker_extractor({})(fixtures + "/hello.pdf"),
              "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
}

TEST(worker_extractor, says_how_the_worker_ended_when_it_gave_no_text) {
    temp_dir dir;
    const std::string crash = dir / "report.crash.pdf";
    const std::string hang = dir / "report.hang.pdf";
    spit(crash, "%PDF-1.4\n");
    spit(hang, "%PDF-1.4\n");

    worker_options short_time = stand_in();
    short_time.timeout = std::chrono::seconds(1);
    worker_options missing = real_worker(true);
    missing.worker_path = dir / "no-such-worker";
    // The reader aborts on the failed allocation: the signal travels from the server's process
    // to the worker, and the worker's words say why.
    worker_options small_memory = real_worker(true);
    small_memory.max_memory_mib = 128;
    worker_options small_memory_alone = small_memory;
    small_memory_alone.use_server = false;

    struct case_ {
        const char* name;
        worker_options options;
        std::string pdf;
        std::string says;
    };
    const case_ cases[] = {
        {"killed by a signal mid-document", stand_in(), crash,
         "the PDF reader stopped unexpectedly (SIGSEGV, segmentation fault)"},
        {"past the time limit", short_time, hang,
         "the PDF reader took longer than 1 second and was stopped"},
        {"not startable", missing, fixtures + "/hello.pdf",
         "the PDF reader (" + missing.worker_path + ") could not be started: "},
#ifndef FOLIVANE_UNDER_ASAN // the sanitizer runs without a memory ceiling
        {"over the memory ceiling", small_memory, fixtures + "/hostile/memory-hog.pdf",
         "the PDF needs more memory than the limit of 128 MiB"},
        {"over the memory ceiling without a server", small_memory_alone,
         fixtures + "/hostile/memory-hog.pdf",
         "the PDF needs more memory than the limit of 128 MiB"},
#endif
    };
    for (const auto& c : cases) {
        const std::string message = failure_of(make_worker_extractor(c.options), c.pdf);
        EXPECT_EQ(message.rfind(c.says, 0), 0u) << c.name << ": " << message;
    }
    const pid_t hung = started_stand_in(hang);
    ASSERT_NE(hung, 0);
    EXPECT_TRUE(process_is_gone(hung)) << "the worker past its time limit was not stopped";
}

// A long scan reports page after page; each page gives the reader the time limit afresh, so it is
// not stopped although the whole file takes longer than the limit. The window shows the pages.
TEST(worker_extractor, hands_on_progress_and_restarts_the_time_limit_with_each_page) {
    temp_dir dir;
    const std::string slow = dir / "scan.pages.pdf";
    spit(slow, "%PDF-1.4\n");
    worker_options options = stand_in();
    // The stand-in takes about 3 s in all, 0.1 s a page: far within 2 s a page, past 2 s a file.
    options.timeout = std::chrono::seconds(2);
    std::vector<std::pair<int, int>> progress;
    options.on_progress = [&](int done, int total) { progress.emplace_back(done, total); };
    EXPECT_EQ(make_worker_extractor(options)(slow), "\n--- Page 1 ---\nread slowly\n");
    ASSERT_EQ(progress.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(progress[static_cast<size_t>(i)], std::make_pair(i + 1, 30));
    }
}

TEST(worker_extractor, the_real_reader_reports_every_page_and_its_notes) {
    for (const bool use_server : server_modes) {
        worker_options options = real_worker(use_server, 2);
        std::vector<std::pair<int, int>> progress;
        std::vector<std::string> notes;
        options.on_progress = [&](int done, int total) { progress.emplace_back(done, total); };
        options.on_note = [&](const std::string& path, const std::string& note) {
            notes.push_back(path + ": " + note);
        };
        const auto extract = make_worker_extractor(options);
        (void)extract(fixtures + "/forty-pages.pdf");
        ASSERT_EQ(progress.size(), 40u);
        EXPECT_EQ(progress.back(), std::make_pair(40, 40));
        EXPECT_TRUE(notes.empty());

        // Mirror writing: OCR reads something, and says it is not sure of it.
        const std::string mirrored = fixtures + "/mirrored-scan.pdf";
        (void)extract(mirrored);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].rfind(mirrored + ": page 1 was read by OCR with low confidence (", 0),
                  0u)
            << notes[0];
    }
}

// An old archive's Latin-1 file name is not valid UTF-8; it is still the file's name.
TEST(worker_extractor, reads_a_file_whose_name_is_not_utf8) {
    temp_dir dir;
    const std::string name = dir.str() + "/caf\xe9 \xff.pdf";
    spit(name, slurp(fixtures + "/hello.pdf"));
    for (const bool use_server : server_modes) {
        EXPECT_EQ(make_worker_extractor(real_worker(use_server))(name),
                  "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
    }
}

TEST(crash_message, names_the_signal_in_words) {
    EXPECT_EQ(crash_message(SIGSEGV),
              "the PDF reader stopped unexpectedly (SIGSEGV, segmentation fault)");
    EXPECT_EQ(crash_message(SIGABRT), "the PDF reader stopped unexpectedly (SIGABRT, aborted)");
    EXPECT_EQ(crash_message(SIGKILL), "the PDF reader stopped unexpectedly (SIGKILL, killed)");
    EXPECT_EQ(crash_message(99), "the PDF reader stopped unexpectedly (signal 99)");
}

// What a window's batch needs: the wait keeps the thread's events flowing, and Cancel ends the
// running worker at once with its own exception.
TEST(worker_extractor, cancel_from_an_event_of_the_waiting_thread_kills_the_worker) {
    temp_dir dir;
    const std::string hang = dir / "report.hang.pdf";
    spit(hang, "%PDF-1.4\n");
    worker_options options = stand_in();
    options.timeout = std::chrono::minutes(10);
    options.cancel = std::make_shared<cancel_switch>();

    // A timer of this thread: it can only fire if the extractor keeps the event loop running.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (started_stand_in(hang) != 0) {
            options.cancel->cancel();
        }
    });
    watcher.start(20);
    const auto extract = make_worker_extractor(options);
    EXPECT_THROW(extract(hang), cancelled);
    watcher.stop();
    const pid_t pid = started_stand_in(hang);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(process_is_gone(pid));
    EXPECT_TRUE(options.cancel->is_cancelled());
    // Once cancelled, no further worker starts.
    EXPECT_THROW(extract(fixtures + "/hello.pdf"), cancelled);
    // Until the switch is reset for the next batch: the same extractor works again.
    options.cancel->reset();
    EXPECT_FALSE(options.cancel->is_cancelled());
    EXPECT_EQ(extract(fixtures + "/hello.pdf"),
              "\n--- Page 1 ---\nHello, world.\nSecond line.\n\n");
}

TEST(worker_extractor, cancel_reaches_every_worker_of_a_batch_that_reads_ahead) {
    temp_dir dir;
    temp_dir out;
    const std::string first_hang = dir / "first.hang.pdf";
    const std::string second_hang = dir / "second.hang.pdf";
    spit(first_hang, "%PDF-1.4\n");
    spit(second_hang, "%PDF-1.4\n");
    worker_options options = stand_in();
    options.timeout = std::chrono::minutes(10);
    options.cancel = std::make_shared<cancel_switch>();

    // Another thread, as a dialog's button would be while the batch's threads wait.
    std::thread canceller([&] {
        while (started_stand_in(first_hang) == 0 || started_stand_in(second_hang) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        options.cancel->cancel();
    });

    folivane::testing::recording_reporter report;
    // Read-ahead runs all three at once; the batch waits for the first.
    const convert::selection chosen{
        {first_hang, fixtures + "/hello.pdf", second_hang, fixtures + "/twelve-pages.pdf"},
        out.str()};
    std::ostringstream console;
    EXPECT_THROW(convert::convert_pdfs_to_text(
                     chosen, report, console,
                     convert::read_ahead(chosen.pdf_files, make_worker_extractor(options), 3)),
                 cancelled);
    canceller.join();

    // The batch stopped at the file it was waiting for: no error box, no "Done" box, nothing
    // written, not even the file extracted ahead.
    EXPECT_EQ(report.shown, std::vector<std::string>{});
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(out.entries(), std::vector<std::string>{});
    EXPECT_TRUE(process_is_gone(started_stand_in(first_hang)));
    EXPECT_TRUE(process_is_gone(started_stand_in(second_hang)));
}

// The application quitting ends every event loop of its thread with status 0, the extractor's
// wait too. The worker has not finished then: what it wrote so far must not pass for the whole
// text of the PDF (and be written over an earlier output), nor may the worker be left running.
TEST(worker_extractor_death_test, an_application_quitting_mid_wait_gives_no_text) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir dir;
    const std::string hang = dir / "report.hang.pdf";
    spit(hang, "%PDF-1.4\n");
    const auto outcome = [&] {
        worker_options options = stand_in();
        options.timeout = std::chrono::minutes(10);
        const auto extract = make_worker_extractor(options);
        int code = 3;
        QTimer quit;
        QObject::connect(&quit, &QTimer::timeout, [&] {
            if (started_stand_in(hang) != 0) {
                QCoreApplication::exit(0);
            }
        });
        QTimer::singleShot(0, [&] {
            quit.start(10);
            try {
                (void)extract(hang);
                code = 1;
            } catch (const cancelled&) {
                code =
                    started_stand_in(hang) != 0 && process_is_gone(started_stand_in(hang)) ? 0 : 4;
            } catch (...) {
                code = 2;
            }
            quit.stop();
        });
        QCoreApplication::exec();
        return code;
    };
    // 0: the wait ends as cancelled and the worker is gone; 1: a text was handed back. The child
    // ends without running destructors, so it removes its own copy of the folder first.
    EXPECT_EXIT(
        {
            const int code = outcome();
            std::error_code ignored;
            std::filesystem::remove_all(dir.path(), ignored);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace folivane::worker
