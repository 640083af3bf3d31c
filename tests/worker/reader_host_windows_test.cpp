// The readers on Windows: each in the Job Object before it runs, held to the memory ceiling,
// ended with the program that started it; and the front ends with names that the ANSI code page
// cannot spell. This program is also the misbehaving reader and front end it needs (see main).

#include "convert/failure.h"
#include "worker/reader_host.h"
#include "worker/worker_extractor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <windows.h>

namespace {

using folivane::worker::reader_host;
using namespace std::chrono_literals;

constexpr int exit_not_in_job = 9;
constexpr int exit_not_committed = 7;

// Wine accepts a job's memory limit but does not enforce it; Windows does.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

QString this_program() {
    return QCoreApplication::applicationFilePath();
}

// Starts this program in one of its roles under host, as the extractor starts a reader.
void start_under(reader_host& host, QProcess& process, const QStringList& role) {
    QStringList arguments;
    host.prepare(process, arguments, 10s);
    process.setProgram(this_program());
    process.setArguments(arguments + role);
    process.start();
    ASSERT_TRUE(process.waitForStarted(60'000)) << process.errorString().toStdString();
    ASSERT_EQ(host.admit(process), "");
}

int exit_code_of(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(120'000));
    return process.exitCode();
}

TEST(reader_host_windows, a_reader_is_in_the_job_before_its_first_instruction) {
    const auto host = reader_host::create("", false, 2048);
    QProcess reader;
    start_under(*host, reader, {"--in-job"});
    EXPECT_EQ(exit_code_of(reader), 0);
}

TEST(reader_host_windows, holds_each_reader_to_the_memory_ceiling) {
    const auto host = reader_host::create("", false, 256);
    QProcess small;
    start_under(*host, small, {"--commit", "64"});
    EXPECT_EQ(exit_code_of(small), 0) << "a reader well below the ceiling must get its memory";
    if (under_wine()) {
        GTEST_SKIP() << "Wine does not enforce a job's memory limit";
    }
    QProcess large;
    start_under(*host, large, {"--commit", "512"});
    EXPECT_EQ(exit_code_of(large), exit_not_committed);
}

TEST(reader_host_windows, the_readers_end_with_the_program_that_started_them) {
    // A front end that starts a reader which would never end by itself, says its number, and is
    // then killed outright: no clean-up of its own runs, only the system's closing of its handles.
    QProcess front_end;
    front_end.start(this_program(), {"--front-end"});
    ASSERT_TRUE(front_end.waitForStarted(60'000));
    ASSERT_TRUE(front_end.waitForReadyRead(120'000));
    bool number = false;
    const DWORD reader_id = QString::fromLatin1(front_end.readLine()).trimmed().toULong(&number);
    ASSERT_TRUE(number);
    const HANDLE reader = OpenProcess(SYNCHRONIZE, FALSE, reader_id);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(WaitForSingleObject(reader, 500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the reader must run while its program does";
    front_end.kill();
    front_end.waitForFinished();
    EXPECT_EQ(WaitForSingleObject(reader, 60'000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the reader outlived the program that started it";
    CloseHandle(reader);
}

// A copy of a fixture under a name outside every ANSI code page.
class names_beyond_ansi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        pdf_ = folder_.filePath(QString::fromUtf8("résumé-שלום.pdf"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FOLIVANE_FIXTURES "/hello.pdf"), pdf_));
    }
    QTemporaryDir folder_;
    QString pdf_;
};

TEST_F(names_beyond_ansi, the_reader_reads_the_file) {
    folivane::worker::worker_options options;
    options.worker_path = FOLIVANE_EXTRACT_EXE;
    const auto extract = folivane::worker::make_worker_extractor(options);
    const std::string text = extract(pdf_.toStdString());
    EXPECT_NE(text.find("Hello"), std::string::npos) << text;
}

TEST_F(names_beyond_ansi, folivane_convert_writes_the_text_file_with_cr_lf) {
    QProcess convert;
    convert.start(QStringLiteral(FOLIVANE_CONVERT_EXE), {pdf_, "-o", folder_.filePath("out")});
    ASSERT_TRUE(convert.waitForFinished(300'000));
    const QString said = QString::fromUtf8(convert.readAllStandardOutput());
    EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8("résumé-שלום.pdf"))) << said.toStdString();
    QFile text(folder_.filePath(QString::fromUtf8("out/résumé-שלום.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray bytes = text.readAll();
    EXPECT_TRUE(bytes.startsWith("\r\n--- Page 1 ---\r\nHello")) << bytes.left(40).toStdString();
    EXPECT_TRUE(bytes.contains("Hello"));
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
}

TEST(worker_windows, the_password_reaches_the_reader_on_its_standard_input) {
    folivane::worker::worker_options options;
    options.worker_path = FOLIVANE_EXTRACT_EXE;
    const auto extract = folivane::worker::make_worker_extractor(options);
    try {
        (void)extract(FOLIVANE_FIXTURES "/user-password.pdf");
        FAIL() << "a PDF locked with a user password was read without it";
    } catch (const folivane::worker::password_needed& locked) {
        EXPECT_FALSE(locked.wrong_password());
        try {
            (void)locked.with_password("not it");
            FAIL() << "a wrong password opened the PDF";
        } catch (const folivane::worker::password_needed& again) {
            EXPECT_TRUE(again.wrong_password());
        }
        EXPECT_NE(locked.with_password("baz").find("--- Page 1 ---"), std::string::npos);
    }
}

TEST(worker_windows, a_reader_that_does_not_end_is_stopped_at_the_time_limit) {
    folivane::worker::worker_options options;
    options.worker_path = this_program().toStdString(); // reads nothing, ends never
    options.timeout = 3s;
    const auto extract = folivane::worker::make_worker_extractor(options);
    try {
        (void)extract(FOLIVANE_FIXTURES "/hello.pdf");
        FAIL() << "a reader that never ends was not stopped";
    } catch (const folivane::convert::failure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the PDF reader took longer than 3 seconds and was stopped");
    }
}

// The roles this program plays for the tests above.
int play(const QStringList& arguments) {
    const QString role = arguments.value(1);
    if (role == "--in-job") {
        BOOL in_job = FALSE;
        return IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job ? 0
                                                                               : exit_not_in_job;
    }
    if (role == "--commit") {
        const SIZE_T bytes = arguments.value(2).toULongLong() * 1024 * 1024;
        void* memory = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        return memory != nullptr ? 0 : exit_not_committed;
    }
    if (role == "--front-end") {
        const auto host = reader_host::create("", false, 2048);
        QProcess reader;
        QStringList leading;
        host->prepare(reader, leading, 10s);
        reader.start(this_program(), leading);
        if (!reader.waitForStarted(60'000) || !host->admit(reader).empty()) {
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(reader.processId()));
        std::fflush(stdout);
        for (;;) {
            std::this_thread::sleep_for(1h);
        }
    }
    // As a reader given a PDF (the extractor's arguments end with one): never end.
    for (;;) {
        std::this_thread::sleep_for(1h);
    }
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && !arguments[1].startsWith("--gtest")) {
        return play(arguments);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
