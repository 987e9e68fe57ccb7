// The distribution server's part of the demo: the version document, a signed update package (the
// signature covers the package and its announced version) and the download page, under
// /vantrel/public.
//
// The package's key pair is made at the run's first start and kept in the token file beside the
// tokens (--token-file, 0600, the user's own), so that a tenant started again with the same file
// signs with the same key and a client started against the first one still accepts its update;
// without a token file it is made afresh at every start. Only the public key leaves the process
// (printed, and written to the file named by --update-key-file once the server is bound) so that
// a development client can be pointed at it. The package holds the program named by
// --update-program (the client that the demo runs), so applying the update restarts into that
// program. Without --update-program the document has no Windows package and the client offers the
// manual download instead.
#include "demo.h"

#include <sodium.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>

namespace demo {

namespace {

struct Dist {
    std::string version = "1.1.0";
    std::string program; // path of the program file to package
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES]{};
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES]{};
    std::mutex mutex;
    std::string package; // built on first request
    std::string signature;
};

std::string hex(const unsigned char* bytes, size_t n) {
    std::string out(n * 2, '0');
    sodium_bin2hex(out.data(), out.size() + 1, bytes, n);
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A ZIP archive with the release folder "Vantrel/" holding the program and the modules it loads
// when first needed (the PDF module beside it), stored, so building it is quick even for a large
// program.
std::string buildPackage(const std::string& programPath, const std::string& version) {
    // libzip reads its sources' buffers only at zip_close: every file's bytes are held here until
    // then (declared before the archive, so that they outlive it on every path).
    std::list<std::string> held;
    held.push_back(readFile(programPath));
    if (held.back().empty())
        return {};
    const std::string folder = programPath.substr(0, programPath.find_last_of('/') + 1);
    const std::string name = programPath.substr(programPath.find_last_of('/') + 1);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(out);
        zip_error_fini(&error);
        return {};
    }
    zip_source_keep(out);
    zip_dir_add(zip, "Vantrel/", ZIP_FL_ENC_UTF_8);
    bool complete = true;
    // Adds the bytes last put in `held` under `path`.
    const auto add = [&](const std::string& path, unsigned mode) {
        const std::string& data = held.back();
        zip_source_t* s = zip_source_buffer(zip, data.data(), data.size(), 0);
        const zip_int64_t i =
            s ? zip_file_add(zip, path.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (i < 0) {
            zip_source_free(s);
            complete = false;
            return;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                         (0100000u | mode) << 16);
    };
    add("Vantrel/" + name, 0755);
    for (const char* module : {"libvantrel_pdf.so"}) {
        held.push_back(readFile(folder + module));
        if (!held.back().empty())
            add(std::string("Vantrel/") + module, 0755);
    }
    held.push_back("岚序演示版本 " + version + "\n");
    add("Vantrel/RELEASE.txt", 0644);
    std::string bytes;
    if (complete && zip_close(zip) == 0) {
        zip_stat_t st;
        if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
            bytes.resize(static_cast<size_t>(st.size));
            if (zip_source_read(out, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size))
                bytes.clear();
            zip_source_close(out);
        }
    } else {
        zip_discard(zip);
    }
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

// What a release's signature covers, as the client checks it: "vantrel-update-v1", a zero byte,
// the SHA-256 of the package (32 bytes) and the version the version document announces (UTF-8).
// The version is part of it, so an older package cannot be passed off as a newer release.
std::string signedMessage(const std::string& package, const std::string& version) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(package.data()), package.size());
    std::string message = "vantrel-update-v1";
    message.push_back('\0');
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    message += version;
    return message;
}

bool ensurePackage(Dist& dist) {
    std::lock_guard lock(dist.mutex);
    if (!dist.package.empty())
        return true;
    dist.package = buildPackage(dist.program, dist.version);
    if (dist.package.empty())
        return false;
    const std::string message = signedMessage(dist.package, dist.version);
    dist.signature.assign(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(dist.signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         dist.secretKey);
    return true;
}

} // namespace

void registerDistRoutes(Demo& demo, int argc, char** argv) {
    static Dist dist; // lives as long as the server
    std::string keyFile;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--update-program") == 0)
            dist.program = argv[++i];
        else if (std::strcmp(argv[i], "--update-key-file") == 0)
            keyFile = argv[++i];
        else if (std::strcmp(argv[i], "--update-version") == 0)
            dist.version = argv[++i];
    }
    if (sodium_init() < 0) {
        std::fprintf(stderr, "demo tenant: libsodium is not usable; no update package\n");
        dist.program.clear();
    }
    // The key pair grows from a seed of 32 random bytes, which is what the token file keeps.
    const std::string seedHex = keptSecret(
        "update-signing-key",
        [](const std::string& value) {
            return value.size() == 2 * crypto_sign_SEEDBYTES &&
                   value.find_first_not_of("0123456789abcdef") == std::string::npos;
        },
        [] { return randomHex(crypto_sign_SEEDBYTES); });
    unsigned char seed[crypto_sign_SEEDBYTES];
    sodium_hex2bin(seed, sizeof seed, seedHex.data(), seedHex.size(), nullptr, nullptr, nullptr);
    crypto_sign_seed_keypair(dist.publicKey, dist.secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    const std::string publicHex = hex(dist.publicKey, sizeof dist.publicKey);
    // Written only once this process serves the port: a client pointed at the port trusts the
    // key in the file, which must be the key of the server it reaches.
    if (!keyFile.empty())
        demo.whenBound.push_back(
            [keyFile, publicHex] { std::ofstream(keyFile, std::ios::trunc) << publicHex << "\n"; });
    std::printf("demo update signing key (public): %s\n", publicHex.c_str());

    const std::string packagePath = "/vantrel/public/packages/vantrel-desktop-" + dist.version + ".zip";

    demo.server.Get("/vantrel/public/app_version.json", [&demo, packagePath](const httplib::Request&,
                                                                             httplib::Response& res) {
        const std::string& base = demo.base;
        Json doc = {{"version", dist.version},
                    {"notes", "演示更新：登录页的更新横幅、一键下载与自动重启"},
                    {"downloadPage", base + "/vantrel/public/vantrel-app-download.html"}};
        if (!dist.program.empty())
            doc["windows"] = {{"url", base + packagePath}};
        doc["mac"] = {{"url", base + "/vantrel/public/packages/vantrel-desktop-" + dist.version + ".dmg"}};
        sendJson(res, doc);
    });
    demo.server.Get(packagePath, [](const httplib::Request&, httplib::Response& res) {
        if (dist.program.empty() || !ensurePackage(dist)) {
            res.status = 404;
            res.set_content("not found", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(dist.package, "application/zip");
    });
    demo.server.Get(packagePath + ".sig", [](const httplib::Request&, httplib::Response& res) {
        if (dist.program.empty() || !ensurePackage(dist)) {
            res.status = 404;
            res.set_content("not found", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(dist.signature, "application/octet-stream");
    });
    demo.server.Get(
        "/vantrel/public/vantrel-app-download.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!doctype html><meta charset=\"utf-8\"><title>岚序 下载</title>"
                            "<h1>岚序 · 企业数字员工</h1><p>桌面客户端与手机客户端下载（演示页面）。</p>",
                            "text/html; charset=utf-8");
        });
}

} // namespace demo
