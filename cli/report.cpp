/*
 * Turns the outcome of each file in a batch into one line of JSON, with the time the file took.
 * The wrapper made by timing notes a start under the PDF's path on whichever thread reads it, and
 * finished later takes that start back through seconds_for. The two meet only in the mutex-guarded
 * map, so an outcome's input must be the very path string given to the extractor.
 */
#include "cli/report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cmath>
#include <ostream>

namespace folivane::cli {

namespace {

QString lossy_text(const std::string& bytes, bool* exact = nullptr) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    const QString text = decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (exact) {
        *exact = !decode.hasError();
    }
    return text;
}

// Paths are bytes to the system; JSON strings are Unicode text. A readable form for everyone,
// and the exact bytes where the two differ.
void put_path(QJsonObject& line, const QString& key, const std::string& path) {
    bool exact = true;
    line[key] = lossy_text(path, &exact);
    if (!exact) {
        const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
        line[key + "_base64"] = QString::fromLatin1(bytes.toBase64());
    }
}

QString status_name(convert::file_status status) {
    switch (status) {
    case convert::file_status::converted:
        return "converted";
    case convert::file_status::failed:
        return "failed";
    case convert::file_status::skipped:
        return "skipped";
    }
    return {};
}

} // namespace

convert::extractor file_timer::timing(convert::extractor extract) {
    return [this, extract = std::move(extract)](const std::string& pdf_path) {
        {
            const std::lock_guard lock(mutex_);
            started_[pdf_path].push_back(std::chrono::steady_clock::now());
        }
        // The lock is released by now, so long extractions can run side by side.
        return extract(pdf_path);
    };
}

double file_timer::seconds_for(const std::string& pdf_path) {
    const std::lock_guard lock(mutex_);
    const auto found = started_.find(pdf_path);
    if (found == started_.end()) {
        return 0;
    }
    // Oldest start first: a path begun at 10 s and again at 12 s gives 10 s to its first outcome.
    const auto began = found->second.front();
    found->second.pop_front();
    if (found->second.empty()) {
        // An entry left empty would make front() undefined on the next call.
        started_.erase(found);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void json_report::finished(const convert::file_outcome& outcome) {
    QJsonObject line;
    put_path(line, "input", outcome.input);
    put_path(line, "output", outcome.output);
    line["status"] = status_name(outcome.status);
    line["pages"] = outcome.pages;
    line["bytes"] = static_cast<qint64>(outcome.bytes);
    // Rounded to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
    line["seconds"] = std::round(timer_.seconds_for(outcome.input) * 1000) / 1000;
    if (outcome.status == convert::file_status::failed) {
        line["message"] = lossy_text(outcome.message);
    }
    out_ << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
    if (!out_) {
        written_ = false;
        // A stream left in its failed state would ignore every later line; written_ keeps the
        // failure.
        out_.clear();
    }
}

} // namespace folivane::cli
