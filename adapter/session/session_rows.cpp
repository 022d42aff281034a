/*
 * Turns session rows into CSV or JSON-lines text, keeps a bounded log of them, and writes a file
 * so that it is replaced whole or not at all. Each row goes through forEachColumn, which lists the
 * columns once in a fixed order and wraps each field in a Cell; csvHeader, csvLine and jsonLine
 * differ only in how they join and quote those cells. Text cells are first made valid UTF-8, then
 * CSV-quoted or JSON-escaped. SessionLog::text joins the lines, and writeWholeFile puts the result
 * on disk through a temporary file renamed over the target.
 */
#include "adapter/session/session_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace corvex::session {
namespace {

// ---- Field texts ----------------------------------------------------------------------------

// Valid UTF-8 stays as it is; any other byte above 0x7F is taken as Latin-1
// (the access points' names are single-byte texts), so the result is always
// valid UTF-8 and a JSON reader or a spreadsheet accepts it.
std::string validUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        std::size_t len = 0;
        // Lead bytes sorted by sequence length; 0xC0, 0xC1 and 0xF5 to 0xFF start no valid
        // sequence, so len stays 0 and the byte falls to Latin-1, as does a stray continuation
        // byte 0x80 to 0xBF.
        if (b < 0x80) {
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
        }
        // A sequence cut off by the end of the input, or with a following byte outside 0x80 to
        // 0xBF, is refused as a whole.
        bool ok = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len >= 3) {
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            const auto b1 = static_cast<unsigned char>(in[i + 1]);
            ok = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0) &&
                 !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            // Only this one byte is re-encoded, as C2 or C3 followed by its low six bits: 0xE9
            // gives C3 A9; the next bytes are examined again, so FF C3 gives C3 BF and then C3 83.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            ++i;
        }
    }
    return out;
}

bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

std::string csvText(std::string_view raw) {
    std::string text = validUtf8(raw);
    // One row a line: control characters (line breaks among them) become
    // spaces.
    for (char& c : text) {
        if (isControl(c)) {
            c = ' ';
        }
    }
    // A spreadsheet reads a cell that starts with one of these as a formula;
    // a name from the air must stay a text.
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) {
        text.insert(text.begin(), '\'');
    }
    // Quoting is needed for a comma or a double quote, and for a leading or trailing space, which
    // some readers trim from an unquoted cell; " padded " keeps its spaces this way.
    if (text.find_first_of(",\"") == std::string::npos && text.find(' ') != 0 &&
        (text.empty() || text.back() != ' ')) {
        return text;
    }
    // RFC 4180 quoting: each double quote inside is doubled and the whole cell is wrapped in
    // quotes.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string jsonText(std::string_view raw) {
    const std::string text = validUtf8(raw);
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (isControl(c)) {
                    static const char* const kHex = "0123456789abcdef";
                    const auto b = static_cast<unsigned char>(c);
                    out += "\\u00";
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string numberText(double value) {
    char buf[32];
    // Without a format, std::to_chars writes the shortest text that reads back to the same double,
    // so 5.5 gives 5.5 and 11.0 gives 11.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// ---- Columns --------------------------------------------------------------------------------

// One cell: its text for CSV and for JSON, or nothing.
struct Cell {
    // False leaves the CSV cell empty and writes null in JSON.
    bool present = false;
    bool isText = false;
    std::string value;  // the number's digits, or the raw text
};

Cell cell(const std::optional<std::string>& v) {
    return v ? Cell{true, true, *v} : Cell{};
}
Cell cell(const std::optional<std::int64_t>& v) {
    return v ? Cell{true, false, std::to_string(*v)} : Cell{};
}
Cell cell(const std::optional<double>& v) {
    // NaN and infinities have no JSON number form, so they are written as missing.
    return v && std::isfinite(*v) ? Cell{true, false, numberText(*v)} : Cell{};
}

template <typename Visit>
void forEachColumn(const Row& r, Visit&& visit) {
    // This is the one list of names and order shared by the header, the CSV lines and the JSON
    // keys; a column added here appears in all three, 22 columns in all.
    visit("time", cell(r.time));
    visit("elapsed_ms", cell(r.elapsedMs));
    visit("state", cell(r.state));
    visit("ap_name", cell(r.apName));
    visit("ap_mac", cell(r.apMac));
    visit("channel", cell(r.channel));
    visit("rate_mbps", cell(r.rateMbps));
    visit("strength_pct", cell(r.strengthPct));
    visit("quality_pct", cell(r.qualityPct));
    visit("noise_dbm", cell(r.noiseDbm));
    visit("snr_db", cell(r.snrDb));
    visit("rating", cell(r.rating));
    visit("rx_ok", cell(r.rxOk));
    visit("tx_ok", cell(r.txOk));
    visit("rx_pct", cell(r.rxPct));
    visit("tx_pct", cell(r.txPct));
    visit("echo_status", cell(r.echoStatus));
    visit("sent", cell(r.sent));
    visit("lost_to_target", cell(r.lostToTarget));
    visit("lost_to_source", cell(r.lostToSource));
    visit("retries", cell(r.retries));
    visit("success_pct", cell(r.successPct));
}

}  // namespace

std::string csvHeader() {
    std::string out;
    // A default Row is visited only for the column names; its cells are ignored.
    forEachColumn(Row{}, [&](const char* name, const Cell&) {
        if (!out.empty()) {
            out.push_back(',');
        }
        out += name;
    });
    return out;
}

std::string csvLine(const Row& row) {
    std::string out;
    bool first = true;
    forEachColumn(row, [&](const char*, const Cell& c) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        // An absent cell still gets its comma, so every line has 21 separators outside quotes and
        // its columns stay aligned with the header.
        if (c.present) {
            out += c.isText ? csvText(c.value) : c.value;
        }
    });
    return out;
}

std::string jsonLine(const Row& row) {
    std::string out = "{";
    bool first = true;
    forEachColumn(row, [&](const char* name, const Cell& c) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        out += '"';
        out += name;
        out += "\":";
        if (!c.present) {
            out += "null";
        } else {
            out += c.isText ? jsonText(c.value) : c.value;
        }
    });
    out.push_back('}');
    return out;
}

std::string isoLocalText(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    // Zero-padded to fixed widths, so (2026, 3, 1, 14, 5, 9) gives 2026-03-01T14:05:09.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

std::string localTimeText(std::time_t t) {
    std::tm tm{};
    // A time that localtime_r cannot convert gives an empty string.
    if (localtime_r(&t, &tm) == nullptr) {
        return {};
    }
    return isoLocalText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
}

std::string echoStatusWord(std::uint16_t status) {
    switch (status) {
        case 0:
            return "inactive";
        case 1:
            return "active";
        case 2:
            return "complete";
        case 4:
            return "survey complete";
        case 0x4000:
            return "error";
        case 0x8000:
            return "aborted";
        default:
            // An unknown status is written as its decimal number: 3 as 3, 0x4001 as 16385.
            return std::to_string(status);
    }
}

void SessionLog::add(Row row) {
    // The constructor makes limit_ at least 1, so this loop ends and the new row is always kept;
    // with a limit of 3, five adds leave rows 3 to 5.
    while (rows_.size() >= limit_) {
        rows_.pop_front();
    }
    rows_.push_back(std::move(row));
}

std::string SessionLog::text(Format format) const {
    std::string out;
    // Only CSV has a header line, so an empty log gives its header line in CSV and an empty string
    // as JSON lines.
    if (format == Format::Csv) {
        out = csvHeader() + "\n";
    }
    for (const Row& row : rows_) {
        out += format == Format::Csv ? csvLine(row) : jsonLine(row);
        out.push_back('\n');
    }
    return out;
}

std::optional<std::string> writeWholeFile(const std::string& path, std::string_view contents) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    // A path ending in a separator, such as dir/, has no file name to write.
    if (target.filename().empty()) {
        return "Cannot write " + path + ": no file name";
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const auto failure = [&](int err) {
        return "Cannot write " + path + ": " + std::strerror(err);
    };

    // The temporary beside the target, so that the rename stays within one
    // file system; O_EXCL makes sure it is a fresh file of ours, created with
    // the permissions of the umask like any other file the user saves.
    std::string temp;
    int fd = -1;
    // Names of the form .name.pid.attempt are tried up to 100 times; only EEXIST moves on to the
    // next attempt, and any other error, such as a missing folder, stops at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                          "." + std::to_string(attempt)))
                   .string();
        // O_NOFOLLOW refuses a symbolic link placed at the temporary name.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) {
            return failure(errno);
        }
    }
    if (fd < 0) {
        return failure(EEXIST);
    }
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure(err);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        // write may take fewer bytes than asked, so the loop carries on from done; EINTR retries
        // the same chunk.
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data reach the disk before the rename makes them visible under the target's name.
    if (::fsync(fd) != 0) {
        return abandon(errno);
    }
    // close can still report a deferred write error, so its result is checked before the rename.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure(err);
    }
    // rename replaces an existing file at path in one step; it fails when path is a folder, and
    // the temporary is then removed.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure(err);
    }
    return std::nullopt;
}

}  // namespace corvex::session
