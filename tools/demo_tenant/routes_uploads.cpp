// Uploaded files: the files and pasted images that the composer sends with a message, and the
// feedback attachments (routes_feedback.cpp keeps them here).
//
// POST /uploads takes one multipart part "file" of up to 20 MB from a signed-in account and keeps
// it in memory under a name of the server's choosing: random, with the file's extension when that
// is a plain one (never anything else of the name the client gave). Each account keeps at most the
// run's upload quota; its oldest files are dropped to make room. The reply describes the file with
// its storage key and an address where it is served back: /vantrel/demo/uploads/<that name> on
// the tenant's own address, signed for an hour ("expires" and "signature" in its query). A file is
// served only at such an address or to a request signed by an account of its owner's team, as a
// download (never shown as a page of the tenant's), with a content type from the extension. While
// the bodies being read at once hold the server's budget (demo_server.h), a file is read past
// and answered 503.
#include "demo.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>

namespace demo {

namespace {

constexpr size_t kMaxFile = 20 * 1024 * 1024;
// The request: the file and its multipart framing.
constexpr size_t kMaxBody = kMaxFile + 64 * 1024;

// How long a signed address serves its file.
constexpr std::time_t kAddressLifetime = 60 * 60;

struct StoredFile {
    std::string owner; // the key of the account that sent it
    std::string team;  // its team's slug
    std::string folder;
    std::string name; // the name shown
    std::string mimeType;
    std::string bytes;
};

struct Uploads {
    std::mutex mutex;
    std::map<std::string, StoredFile> files;                // by stored name
    std::map<std::string, std::deque<std::string>> byOwner; // account -> its stored names, oldest first
    std::map<std::string, size_t> held;                     // account -> the bytes it keeps
    size_t quota = 0;
    std::string base; // the tenant's own address, once bound
    unsigned char secret[crypto_auth_KEYBYTES]{};
};

Uploads& uploads() {
    static Uploads u;
    return u;
}

// The extension of a file name, lower-cased, when it is 1 to 8 letters or digits; else "".
std::string extensionOf(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot - 1 > 8)
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return {};
    }
    return ext;
}

// The name shown: the last component of what the client sent, "附件" when that is empty.
std::string shownName(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    return last.empty() ? "附件" : last;
}

std::string mimeTypeOf(const std::string& ext) {
    static const std::map<std::string, std::string> types = {
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"svg", "image/svg+xml"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"log", "text/plain"},
        {"md", "text/markdown"},
        {"csv", "text/csv"},
        {"json", "application/json"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"zip", "application/zip"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"m4a", "audio/mp4"},
        {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},
    };
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Every byte but letters, digits and -._~ as %XX: the name in a Content-Disposition header.
std::string percentEncoded(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

// The signature of the address of `stored` valid until `expires`.
std::string signatureOf(const Uploads& u, const std::string& stored, const std::string& expires) {
    const std::string message = stored + "\n" + expires;
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), u.secret);
    std::string hex(sizeof mac * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), mac, sizeof mac);
    hex.pop_back();
    return hex;
}

// The signed address of `stored`, valid for kAddressLifetime from now. Called with the lock held.
std::string addressOf(const Uploads& u, const std::string& stored) {
    const std::string expires = std::to_string(std::time(nullptr) + kAddressLifetime);
    return u.base + "/vantrel/demo/uploads/" + stored + "?expires=" + expires +
           "&signature=" + signatureOf(u, stored, expires);
}

// Whether the request's query signs the address of `stored`, and it has not expired.
bool signedFor(const Uploads& u, const httplib::Request& req, const std::string& stored) {
    const std::string expires = req.get_param_value("expires");
    const std::string given = req.get_param_value("signature");
    if (expires.empty() || expires.size() > 18 ||
        expires.find_first_not_of("0123456789") != std::string::npos ||
        std::atoll(expires.c_str()) < std::time(nullptr))
        return false;
    const std::string expected = signatureOf(u, stored, expires);
    return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// The stored name of a key "<folder>/<name>" of a kept file; "" for any other.
std::string storedNameOf(const Uploads& u, const std::string& key) {
    const size_t slash = key.find('/');
    if (slash == std::string::npos)
        return {};
    const auto it = u.files.find(key.substr(slash + 1));
    return it != u.files.end() && it->second.folder == key.substr(0, slash) ? it->first : std::string();
}

void tooLarge(httplib::Response& res) {
    // The rest of the body is not read: the connection ends with the answer.
    res.set_header("Connection", "close");
    sendJson(res, Json{{"error", "文件超过 20 MB，无法上传"}}, 413);
}

} // namespace

std::string attachmentsNote(const Json& attachments) {
    if (!attachments.is_array() || attachments.empty())
        return {};
    std::string names;
    for (const Json& a : attachments)
        if (a.is_object() && a.contains("name") && a["name"].is_string())
            names += "「" + a["name"].get<std::string>() + "」";
    return "已收到附件" + names + "。\n\n";
}

std::optional<KeptFile> keepFile(const Signer& owner, const std::string& folder,
                                 const std::string& clientName, std::string bytes) {
    Uploads& u = uploads();
    const std::string name = shownName(clientName);
    const std::string ext = extensionOf(name);
    KeptFile kept{"", name, mimeTypeOf(ext), bytes.size()};
    // What the file holds is its size, no more (a string grown as it was read holds more).
    bytes.shrink_to_fit();
    std::lock_guard lock(u.mutex);
    if (kept.size > u.quota)
        return std::nullopt;
    const std::string account = owner.key();
    // The account's oldest files go until the new one fits.
    std::deque<std::string>& mine = u.byOwner[account];
    size_t& held = u.held[account];
    while (!mine.empty() && held + kept.size > u.quota) {
        const auto old = u.files.find(mine.front());
        if (old != u.files.end()) {
            held -= old->second.bytes.size();
            std::printf("[uploads] %s: %s dropped for room\n", account.c_str(), old->first.c_str());
            u.files.erase(old);
        }
        mine.pop_front();
    }
    // 128 random bits: a name nobody can guess.
    const std::string stored = randomHex(16) + (ext.empty() ? "" : "." + ext);
    kept.key = folder + "/" + stored;
    held += kept.size;
    mine.push_back(stored);
    u.files[stored] = StoredFile{account, owner.team, folder, name, kept.mimeType, std::move(bytes)};
    std::printf("[uploads] %s: %s, %zu bytes\n", account.c_str(), kept.key.c_str(), kept.size);
    std::fflush(stdout);
    return kept;
}

std::optional<std::string> fileAddress(const std::string& key,
                                       const std::function<bool(const std::string& ownerKey)>& mayRead) {
    Uploads& u = uploads();
    std::lock_guard lock(u.mutex);
    const std::string stored = storedNameOf(u, key);
    if (stored.empty() || !mayRead(u.files.at(stored).owner))
        return std::nullopt;
    return addressOf(u, stored);
}

void freshenAddresses(Json& messages) {
    Uploads& u = uploads();
    std::lock_guard lock(u.mutex);
    for (Json& m : messages) {
        if (!m.is_object() || !m.contains("attachments") || !m["attachments"].is_array())
            continue;
        for (Json& a : m["attachments"])
            if (a.is_object() && a.contains("key") && a["key"].is_string())
                if (const std::string stored = storedNameOf(u, a["key"].get<std::string>()); !stored.empty())
                    a["url"] = addressOf(u, stored);
    }
}

void registerUploadRoutes(Demo& demo) {
    {
        Uploads& u = uploads();
        std::lock_guard lock(u.mutex);
        u.quota = demo.settings.uploadQuota;
        if (sodium_init() < 0) {
            std::fprintf(stderr, "demo tenant: libsodium is not usable; no addresses can be signed\n");
            std::exit(1);
        }
        crypto_auth_keygen(u.secret);
    }
    // The addresses are the tenant's own, known once it is bound.
    demo.whenBound.push_back([&demo] {
        std::lock_guard lock(uploads().mutex);
        uploads().base = demo.base;
    });

    demo.server.Post("/vantrel/api/uploads", [&demo](const httplib::Request& req, httplib::Response& res,
                                                     const httplib::ContentReader& read) {
        std::optional<Signer> who;
        {
            std::lock_guard lock(demo.mutex);
            if (!authorised(demo, req, res))
                return;
            who = signerOf(demo, req);
        }
        if (!who) {
            sendJson(res, Json{{"error", "unauthorized"}}, 401);
            return;
        }
        const size_t declared = BodyBudget::declaredLength(req);
        if (declared > kMaxBody) {
            tooLarge(res);
            return;
        }
        if (!req.is_multipart_form_data()) {
            sendJson(res, Json{{"error", "请以 multipart/form-data 上传文件"}}, 400);
            return;
        }
        // The first part named "file" is the file; other parts are read past.
        std::string clientName;
        std::string bytes;
        bool inFile = false;
        bool gotFile = false;
        bool over = false;
        // The body takes its share of the budget before it is read.
        BodyBudget::Share share;
        bool busy = !share.reserve(declared);
        size_t received = 0;
        const bool complete = read(
            [&](const httplib::MultipartFormData& part) {
                inFile = part.name == "file" && !gotFile;
                if (inFile) {
                    gotFile = true;
                    clientName = part.filename;
                }
                return true;
            },
            [&](const char* data, size_t length) {
                received += length;
                if (received > kMaxBody || (inFile && bytes.size() + length > kMaxFile)) {
                    over = true;
                    return false;
                }
                // Past the budget nothing is kept, but the body is read to its end, so that the
                // answer reaches a client still sending it.
                if (busy)
                    return true;
                if (!share.take(length)) {
                    busy = true;
                    bytes = std::string();
                    share.giveBack();
                    return true;
                }
                if (inFile)
                    bytes.append(data, length);
                return true;
            });
        if (over) {
            tooLarge(res);
            return;
        }
        if (busy) {
            res.set_header("Retry-After", "1");
            sendJson(res, Json{{"error", "服务器繁忙，请稍后再试"}}, 503);
            return;
        }
        if (!complete || !gotFile) {
            sendJson(res, Json{{"error", "没有收到文件"}}, 400);
            return;
        }
        const std::optional<KeptFile> kept = keepFile(*who, "uploads", clientName, std::move(bytes));
        if (!kept) {
            sendJson(res, Json{{"error", "上传空间不足，无法保存这个文件"}}, 507);
            return;
        }
        const std::optional<std::string> url =
            fileAddress(kept->key, [](const std::string&) { return true; });
        sendJson(res, Json{{"name", kept->name},
                           {"url", url.value_or("")},
                           {"key", kept->key},
                           {"size", kept->size},
                           {"mimeType", kept->mimeType}});
    });

    demo.server.Get(R"(/vantrel/demo/uploads/([0-9a-f]{32}(?:\.[0-9a-z]{1,8})?))",
                    [&demo](const httplib::Request& req, httplib::Response& res) {
                        const std::string stored = req.matches[1].str();
                        std::optional<Signer> reader;
                        {
                            std::lock_guard lock(demo.mutex);
                            reader = signerOf(demo, req);
                        }
                        Uploads& u = uploads();
                        std::lock_guard lock(u.mutex);
                        const auto it = u.files.find(stored);
                        if (it == u.files.end()) {
                            sendJson(res, Json{{"error", "not_found"}}, 404);
                            return;
                        }
                        const StoredFile& file = it->second;
                        if (!signedFor(u, req, stored) && !(reader && reader->team == file.team)) {
                            sendJson(res, Json{{"error", "forbidden"}}, 403);
                            return;
                        }
                        // A download, never a page of the tenant's own: no browser runs what it holds.
                        res.set_header("Content-Disposition", "attachment; filename=\"" + stored +
                                                                  "\"; filename*=UTF-8''" +
                                                                  percentEncoded(file.name));
                        res.set_header("X-Content-Type-Options", "nosniff");
                        const bool text = file.mimeType.rfind("text/", 0) == 0;
                        res.set_content(file.bytes, text ? file.mimeType + "; charset=utf-8" : file.mimeType);
                    });
}

} // namespace demo
