// A till in a browser and tills with tokens, through the real program: a browser's preflight,
// the Idempotency-Key header beside REQUESTID, and apiTokens guarding the commands and the
// status paths; what each answer carries, what got printed, and what the journal and the logs
// keep (the till's name, never a token).

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "base/text_split.h"
#include "tests/e2e/service_process.h"
#include "tests/e2e/text_driver_fixture.h"
#include "tests/support/free_port.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace tillvane::testing {
namespace {

constexpr const char* kOtherReceipt = "BS|SI^Paine^1.00^1^A|AP^0^1.00|ES";
constexpr const char* kPage = "https://pos.example.com";
constexpr const char* kFrontToken = "front-till-secret-0001";
constexpr const char* kBackToken = "back-till-secret-0002";
const std::string kTokens = std::string("apiTokens=front:") + kFrontToken + ", back:" + kBackToken;
const std::string kDiffer =
    "ERR|REQUESTID and Idempotency-Key differ; send one of them, or both the same";
constexpr const char* kUnknownToken = "ERR|missing or unknown token";
// A header the answer must not carry.
constexpr const char* kAbsent = "(absent)";

using Headers = std::vector<std::string>;  // "Name: value" lines

std::string Request(const std::string& method, const std::string& target, const Headers& headers,
                    const std::string& form = {}) {
    std::string bytes =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const std::string& header : headers) bytes += header + "\r\n";
    if (method == "POST") {
        bytes += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n";
    }
    return bytes + "\r\n" + form;
}

std::string Sale(const char* receipt) {
    return "CMD=" + UrlEncode(receipt);
}

std::string Origin(const char* origin = kPage) {
    return std::string("Origin: ") + origin;
}

class BrowserAndTokensEndToEnd : public TextDriverEndToEnd {};

TEST_F(BrowserAndTokensEndToEnd, EachRequestIsAnsweredAsItsOriginIdAndTokenAllow) {
    const std::vector<std::string> common = {"TVA_GROUPS=A:1|B:2", "DebugMode=1",
                                             std::string("allowedOrigins=") + kPage};
    // One service without tokens, one with (the fixture's), printing into the same folder.
    ServiceProcess open(dir_, "open");
    std::string failure;
    const int openPort = open.StartListening(
        [&](int port) {
            std::vector<std::string> config = {"driverModel=SELLTEXT",
                                               "outputFolder=" + receipts_.string(),
                                               "tcpPort=" + std::to_string(port)};
            config.insert(config.end(), common.begin(), common.end());
            open.WriteConfig(config);
        },
        failure);
    ASSERT_NE(openPort, 0) << failure;
    std::vector<std::string> withTokens = common;
    withTokens.push_back(kTokens);
    StartTextDriver(withTokens);

    const std::string bearerFront = std::string("Authorization: Bearer ") + kFrontToken;
    const std::string privateNetwork = "Access-Control-Request-Private-Network: true";
    const std::map<std::string, std::string> preflightAnswer = {
        {"Access-Control-Allow-Origin", kPage},
        {"Access-Control-Allow-Methods", "GET, POST"},
        {"Access-Control-Allow-Headers", "Content-Type, Authorization, Idempotency-Key"},
        {"Access-Control-Max-Age", "600"},
        {"Vary", "Origin"},
        {"Access-Control-Allow-Private-Network", kAbsent}};
    std::map<std::string, std::string> privatePreflightAnswer = preflightAnswer;
    privatePreflightAnswer["Access-Control-Allow-Private-Network"] = "true";
    const std::map<std::string, std::string> noCors = {{"Access-Control-Allow-Origin", kAbsent},
                                                       {"Access-Control-Allow-Methods", kAbsent}};
    const std::map<std::string, std::string> readable = {{"Access-Control-Allow-Origin", kPage},
                                                         {"Vary", "Origin"}};
    const std::map<std::string, std::string> challenge = {{"WWW-Authenticate", "Bearer"}};

    struct Row {
        const char* name;
        bool tokens;  // sent to the service with apiTokens
        std::string request;
        int status;
        std::string body;  // "*": not compared
        std::map<std::string, std::string> headers;
        std::size_t printed;  // receipt files written
    };
    const std::vector<Row> rows = {
        // A browser's preflight.
        {"preflight from an allowed origin", false,
         Request("OPTIONS", "/REGCMD", {Origin(), "Access-Control-Request-Method: POST"}), 204, "",
         preflightAnswer, 0},
        {"preflight asking for the private network", false,
         Request("OPTIONS", "/REGCMD", {Origin(), privateNetwork}), 204, "", privatePreflightAnswer,
         0},
        {"preflight for the status", false, Request("OPTIONS", "/status", {Origin()}), 204, "",
         preflightAnswer, 0},
        {"preflight for the metrics", false, Request("OPTIONS", "/metrics", {Origin()}), 204, "",
         preflightAnswer, 0},
        {"preflight from another origin", false,
         Request("OPTIONS", "/REGCMD", {Origin("https://evil.example"), privateNetwork}), 403,
         "ERR|cross-site request refused", noCors, 0},
        {"preflight without an origin", false, Request("OPTIONS", "/REGCMD", {}), 403,
         "ERR|cross-site request refused", noCors, 0},
        {"OPTIONS on another path", false, Request("OPTIONS", "/status.html", {Origin()}), 405,
         "method not allowed", noCors, 0},
        {"OPTIONS never prints", false, Request("OPTIONS", "/REGCMD?" + Sale(kReceipt), {Origin()}),
         204, "", preflightAnswer, 0},
        // What the page then sends can be read.
        {"a sale from the allowed page", false,
         Request("POST", "/REGCMD", {Origin()}, Sale(kReceipt)), 200, "OK|", readable, 1},
        {"the status from the allowed page", false, Request("GET", "/status", {Origin()}), 200, "*",
         readable, 0},
        // Idempotency-Key stands for REQUESTID.
        {"a sale with an Idempotency-Key",
         false,
         Request("POST", "/REGCMD", {"Idempotency-Key: k1"}, Sale(kReceipt)),
         200,
         "OK|",
         {},
         1},
        {"the same key again is a replay",
         false,
         Request("POST", "/REGCMD", {"Idempotency-Key: k1"}, Sale(kReceipt)),
         200,
         "OK|",
         {},
         0},
        {"REQUESTID naming the same id",
         false,
         Request("POST", "/REGCMD", {}, Sale(kReceipt) + "&REQUESTID=k1"),
         200,
         "OK|",
         {},
         0},
        {"both naming the same id",
         false,
         Request("POST", "/REGCMD", {"Idempotency-Key: k1"}, Sale(kReceipt) + "&REQUESTID=k1"),
         200,
         "OK|",
         {},
         0},
        {"both naming different ids",
         false,
         Request("POST", "/REGCMD", {"Idempotency-Key: k2"}, Sale(kReceipt) + "&REQUESTID=k1"),
         400,
         kDiffer,
         {},
         0},
        {"the key for another text",
         false,
         Request("POST", "/REGCMD", {"Idempotency-Key: k1"}, Sale(kOtherReceipt)),
         409,
         "ERR|REQUESTID already used for another command",
         {},
         0},
        {"a key out of the id's characters",
         false,
         Request("POST", "/REGCMD", {"Idempotency-Key: a b"}, Sale(kReceipt)),
         400,
         "ERR|invalid Idempotency-Key",
         {},
         0},
        // Without tokens nothing asks for one.
        {"no tokens set: a GET sale",
         false,
         Request("GET", "/REGCMD?" + Sale(kReceipt), {}),
         200,
         "OK|",
         {{"WWW-Authenticate", kAbsent}},
         1},
        {"no tokens set: the metrics", false, Request("GET", "/metrics", {}), 200, "*", {}, 0},
        // With tokens set.
        {"no token", true, Request("POST", "/REGCMD", {}, Sale(kReceipt)), 401, kUnknownToken,
         challenge, 0},
        {"a wrong token", true,
         Request("POST", "/REGCMD", {"Authorization: Bearer front-till-secret-0003"},
                 Sale(kReceipt)),
         401, kUnknownToken, challenge, 0},
        {"another scheme", true,
         Request("POST", "/REGCMD", {std::string("Authorization: Basic ") + kFrontToken},
                 Sale(kReceipt)),
         401, kUnknownToken, challenge, 0},
        {"the token by header",
         true,
         Request("POST", "/REGCMD", {bearerFront}, Sale(kReceipt)),
         200,
         "OK|",
         {},
         1},
        {"the token by form field",
         true,
         Request("POST", "/REGCMD", {}, Sale(kReceipt) + "&TOKEN=" + kBackToken),
         200,
         "OK|",
         {},
         1},
        {"a GET sale without a token", true, Request("GET", "/REGCMD?" + Sale(kReceipt), {}), 401,
         kUnknownToken, challenge, 0},
        {"a GET sale with the token in the query",
         true,
         Request("GET", "/REGCMD?" + Sale(kReceipt) + "&TOKEN=" + kBackToken, {}),
         200,
         "OK|",
         {},
         1},
        {"a refusal from the allowed page is readable", true,
         Request("POST", "/REGCMD", {Origin()}, Sale(kReceipt)), 401, kUnknownToken, readable, 0},
        {"the status without a token", true, Request("GET", "/status", {}), 401, kUnknownToken,
         challenge, 0},
        {"the status page without a token", true, Request("GET", "/status.html", {}), 401,
         kUnknownToken, challenge, 0},
        {"the metrics without a token", true, Request("GET", "/metrics", {}), 401, kUnknownToken,
         challenge, 0},
        {"the status page with ?TOKEN=",
         true,
         Request("GET", std::string("/status.html?TOKEN=") + kFrontToken, {}),
         200,
         "*",
         {},
         0},
        {"the metrics with the header",
         true,
         Request("GET", "/metrics", {bearerFront}),
         200,
         "*",
         {},
         0},
        {"the root needs none",
         true,
         Request("GET", "/", {}),
         200,
         "Tillvane service is active on_get",
         {},
         0},
        {"a preflight needs none", true, Request("OPTIONS", "/REGCMD", {Origin()}), 204, "",
         preflightAnswer, 0},
    };
    ClearReceipts();
    for (const Row& row : rows) {
        const HttpResponse response = SendRaw(row.tokens ? port_ : openPort, row.request);
        EXPECT_EQ(response.status, row.status) << row.name << ": " << response.error;
        if (row.body != "*") {
            EXPECT_EQ(response.body, row.body) << row.name;
        }
        for (const auto& [name, value] : row.headers) {
            const bool absent = response.headers.count(ToLowerAscii(name)) == 0;
            EXPECT_EQ(absent ? std::string(kAbsent) : response.Header(name), value)
                << row.name << ": " << name;
        }
        EXPECT_EQ(TakeReceiptFiles().size(), row.printed) << row.name;
    }

    // The journal names the till; no token shows anywhere the service writes.
    const std::string journal = ReadFile(service_.File("Tillvane_se.jsonl"));
    EXPECT_NE(journal.find(R"("client":"127.0.0.1","till":"front")"), std::string::npos);
    EXPECT_NE(journal.find(R"("client":"127.0.0.1","till":"back")"), std::string::npos);
    EXPECT_NE(journal.find(R"("status":401,"reply":"ERR|missing or unknown token")"),
              std::string::npos);
    EXPECT_EQ(ReadFile(open.File("Tillvane_se.jsonl")).find("\"till\""), std::string::npos);
    EXPECT_NE(ReadFile(service_.File("Tillvane_se.html")).find("till=front "), std::string::npos);
    for (const std::string file : {"Tillvane_se.jsonl", "Tillvane_se.log", "Tillvane_se.html"}) {
        const std::string text = ReadFile(service_.File(file));
        EXPECT_EQ(text.find("till-secret"), std::string::npos) << file;
    }
    EXPECT_NE(ReadFile(service_.File("Tillvane_se.log"))
                  .find("Request with an unknown token refused: 127.0.0.1 /REGCMD"),
              std::string::npos);
}

// Two tills whose id counters meet, one leaving its receipt open: each keeps its own.
TEST_F(BrowserAndTokensEndToEnd, TillsKeepTheirOwnIdsAndReceipts) {
    StartTextDriver({"TVA_GROUPS=A:1", kTokens});
    const std::string frontSale = "BS|SI^FrontItem^2.00^1^A|AP^0^2.00|ES";
    const std::string backSale = "BS|SI^BackItem^1.00^1^A|AP^0^1.00|ES";
    const std::string othersReceipt = "ERR|the open receipt belongs to till [front]";
    struct Step {
        const char* name;
        const char* token;
        std::string form;
        std::string reply;    // the reply begins with this
        std::string printed;  // the one item on the one receipt printed; empty: none
        bool restartFirst = false;
    };
    const Step steps[] = {
        {"back's x1", kBackToken, "REQUESTID=x1&" + Sale(backSale.c_str()), "OK|", "BackItem"},
        {"front's x1 is its own", kFrontToken, "REQUESTID=x1&" + Sale(frontSale.c_str()), "OK|",
         "FrontItem"},
        {"back's x1 again: its own replay", kBackToken, "REQUESTID=x1&" + Sale(backSale.c_str()),
         "OK|", ""},
        {"front opens a receipt", kFrontToken, Sale("BS|SI^FrontItem^2.00^1^A"), "OK|", ""},
        {"a text of unknown codes takes nothing", kBackToken, Sale("XX"), "OK|", ""},
        {"back's lines are not front's", kBackToken, Sale("SI^BackItem^1.00^1^A|AP^0^1.00|ES"),
         othersReceipt, ""},
        {"nor a text line before its report", kBackToken, Sale("PT^Back|XR"), othersReceipt, ""},
        {"front's receipt holds its own lines only", kFrontToken, Sale("AP^0^2.00|ES"), "OK|",
         "FrontItem"},
        {"front leaves a receipt open", kFrontToken, Sale("BS|SI^FrontItem^2.00^1^A"), "OK|", ""},
        {"back's own receipt is not locked out", kBackToken, Sale(backSale.c_str()), "OK|",
         "BackItem"},
        {"front's receipt went", kFrontToken, Sale("AP^0^2.00|ES"), "ERR|", ""},
        {"after a restart, back's x1 is back's", kBackToken,
         "REQUESTID=x1&" + Sale(backSale.c_str()), "OK|", "", true},
    };
    ClearReceipts();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.restartFirst) {
            ASSERT_TRUE(service_.child().Signal(SIGTERM));
            ASSERT_EQ(service_.child().WaitForExit(kStopBound), 0);
            StartService();
        }
        const HttpResponse response = SendRaw(
            port_, Request("POST", "/REGCMD", {std::string("Authorization: Bearer ") + step.token},
                           step.form));
        EXPECT_EQ(response.status, 200) << response.error;
        EXPECT_EQ(response.body.substr(0, step.reply.size()), step.reply) << response.body;
        const std::vector<std::string> files = TakeReceiptFiles();
        ASSERT_EQ(files.size(), step.printed.empty() ? 0u : 1u);
        for (const std::string& file : files) {
            EXPECT_NE(file.find(step.printed), std::string::npos) << file;
            EXPECT_EQ(file.find(step.printed == "BackItem" ? "FrontItem" : "BackItem"),
                      std::string::npos)
                << file;
        }
    }
}

// An apiTokens list that does not read keeps the service closed, as a broken allowedClients
// does: a fence that is not what its owner wrote should not open. The entry is named, its
// token never.
TEST(ApiTokensEndToEnd, AMalformedListKeepsTheServerClosed) {
    TempDir dir;
    ServiceProcess service(dir);
    service.WriteConfig({"driverModel=SELLTEXT", "tcpPort=" + std::to_string(FreeTcpPort()),
                         "apiTokens=front:tiny-secret7 back:long-enough-secret-1"});
    service.Start();
    const std::string fault = "apiTokens entry 1 (front): its token is shorter than 16 characters";
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFile(service.File("Tillvane_se.log")).find(fault) != std::string::npos; },
        kStartTimeout));
    const std::string log = ReadFile(service.File("Tillvane_se.log"));
    EXPECT_EQ(log.find(kListeningEntry), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace tillvane::testing
