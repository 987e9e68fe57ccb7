// Uploaded files: the files and pasted images that the composer sends with a message.
//
// POST /uploads takes one multipart part "file" of up to 20 MB from a signed-in account and keeps
// it in memory under a name of the server's choosing: random, with the file's extension when that
// is a plain one (never anything else of the name the client gave). The reply describes the file
// with the address where it is served back (/vantrel/demo/uploads/<that name>, with a content type
// from the extension), which also works as its storage key's address.
#include "demo.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace demo {

namespace {

constexpr size_t kMaxFile = 20 * 1024 * 1024;
// The request: the file and its multipart framing.
constexpr size_t kMaxBody = kMaxFile + 64 * 1024;

struct StoredFile {
    std::string account; // who sent it
    std::string name;    // the name shown
    std::string mimeType;
    std::string bytes;
};

struct Uploads {
    std::mutex mutex;
    std::map<std::string, StoredFile> files; // by stored name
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

// 128 random bits in hexadecimal: the stored name, which nobody can guess.
std::string randomName() {
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned int word = random();
        for (int shift = 28; shift >= 0; shift -= 4)
            out.push_back(digits[(word >> shift) & 0xF]);
    }
    return out;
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

std::string baseOf(const httplib::Request& req) {
    const std::string host = req.get_header_value("Host");
    return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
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

void registerUploadRoutes(Demo& demo) {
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
        if (req.has_header("Content-Length") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxBody) {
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
                if (inFile)
                    bytes.append(data, length);
                return true;
            });
        if (over) {
            tooLarge(res);
            return;
        }
        if (!complete || !gotFile) {
            sendJson(res, Json{{"error", "没有收到文件"}}, 400);
            return;
        }
        const std::string ext = extensionOf(shownName(clientName));
        const std::string stored = randomName() + (ext.empty() ? "" : "." + ext);
        const std::string name = shownName(clientName);
        const std::string mimeType = mimeTypeOf(ext);
        const size_t size = bytes.size();
        {
            std::lock_guard lock(uploads().mutex);
            uploads().files[stored] = StoredFile{who->key(), name, mimeType, std::move(bytes)};
        }
        std::printf("[uploads] %s: %s, %zu bytes\n", who->key().c_str(), stored.c_str(), size);
        std::fflush(stdout);
        sendJson(res, Json{{"name", name},
                           {"url", baseOf(req) + "/vantrel/demo/uploads/" + stored},
                           {"key", "uploads/" + stored},
                           {"size", size},
                           {"mimeType", mimeType}});
    });

    demo.server.Get(R"(/vantrel/demo/uploads/([0-9a-f]{32}(?:\.[0-9a-z]{1,8})?))",
                    [](const httplib::Request& req, httplib::Response& res) {
                        const std::string stored = req.matches[1].str();
                        std::lock_guard lock(uploads().mutex);
                        const auto it = uploads().files.find(stored);
                        if (it == uploads().files.end()) {
                            sendJson(res, Json{{"error", "not_found"}}, 404);
                            return;
                        }
                        const StoredFile& file = it->second;
                        res.set_header("Content-Disposition", "inline; filename=\"" + stored +
                                                                  "\"; filename*=UTF-8''" +
                                                                  percentEncoded(file.name));
                        const bool text = file.mimeType.rfind("text/", 0) == 0;
                        res.set_content(file.bytes, text ? file.mimeType + "; charset=utf-8" : file.mimeType);
                    });
}

} // namespace demo
