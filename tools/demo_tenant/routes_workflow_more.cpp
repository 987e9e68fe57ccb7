// The files attached to the demo's messages and approvals: the address of a storage key (a file
// an account uploaded, for an account of its team, or one of the demo's own), and the demo's own
// files: the documents kept in the demo's files folder, short texts standing in for the others.
#include "demo.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace demo {

void registerWorkflowFileRoutes(Demo& demo) {
    demo.server.Get(
        "/vantrel/api/chat/attachment-url", [&demo](const httplib::Request& req, httplib::Response& res) {
            std::optional<Signer> reader;
            {
                std::lock_guard lock(demo.mutex);
                if (!authorised(demo, req, res))
                    return;
                reader = signerOf(demo, req);
            }
            const std::string key = req.get_param_value("key");
            if (key.rfind("demo/", 0) == 0) {
                sendJson(res, Json{{"url", demo.base + "/vantrel/demo-files/" + key.substr(5)}});
                return;
            }
            const std::optional<std::string> url = fileAddress(key, [&reader](const std::string& owner) {
                return reader && owner.rfind(reader->team + "/", 0) == 0;
            });
            sendJson(res, Json{{"url", url ? Json(*url) : Json()}});
        });

    demo.server.Get(
        R"(/vantrel/demo-files/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1].str();
            const std::filesystem::path kept = std::filesystem::path(VANTREL_DEMO_FILES_DIR) / name;
            res.set_header("X-Content-Type-Options", "nosniff");
            std::error_code error;
            if (name.front() != '.' && std::filesystem::is_regular_file(kept, error)) {
                std::ifstream in(kept, std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                const bool pdf = kept.extension() == ".pdf";
                res.set_content(bytes.str(), pdf ? "application/pdf" : "application/octet-stream");
                return;
            }
            res.set_content("岚序演示企业 · 演示文件 " + req.matches[1].str() +
                                "\n\n这是演示租户提供的示例附件，真实环境中这里是审批所附的原始文件。\n",
                            "text/plain; charset=utf-8");
        });
}

} // namespace demo
