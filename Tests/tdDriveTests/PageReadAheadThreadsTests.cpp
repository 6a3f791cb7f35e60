// The read-ahead of a folder listing over scripted requests and decoding. Its pool is stopped to
// see where it stands: stopping runs every job given before (and those they give), after which the
// pool runs each job at once on the calling thread, so the rest of a test runs in step.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BMCloud/CloudError.h"
#include "tdDrive/PageReadAhead.h"

namespace tidora::drive {
namespace {

// Pages of a listing of five: offsets 0, 500, ... 2000, each answered with its offset as body. A
// request fails, or a page cannot be decoded, where the test says so; requests wait while held.
class ScriptedPages {
public:
    PageReadAhead::Fetch fetch() {
        return [this](std::int64_t offset, const Cancellation&) {
            std::shared_future<void> gate;
            {
                const std::lock_guard lock(m_mutex);
                m_asked.push_back(offset);
                gate = m_gate;
            }
            m_changed.notify_all();
            if (gate.valid()) gate.wait();
            if (offset == m_failingRequest) throw CloudError::network("down");
            CloudAPI::RawPage page{.body = std::to_string(offset), .status = 200};
            if (offset < 2000) page.nextOffset = offset + 500;
            return page;
        };
    }
    PageReadAhead::Decode decode() {
        return [this](const CloudAPI::RawPage& raw) {
            {
                const std::lock_guard lock(m_mutex);
                m_decoded.push_back(std::stoll(raw.body));
            }
            if (std::stoll(raw.body) == m_failingDecode)
                throw CloudError("invalid_response", "bad page");
            return PageReadAhead::Page{.items = {}, .nextOffset = raw.nextOffset};
        };
    }
    std::vector<std::int64_t> asked() const {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }
    std::vector<std::int64_t> decoded() const {
        const std::lock_guard lock(m_mutex);
        return m_decoded;
    }
    void waitUntilAsked(std::size_t count) const {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_asked.size() >= count; });
    }
    // Requests wait from now on until release().
    void hold() { m_gate = m_release.get_future().share(); }
    void release() { m_release.set_value(); }
    void failRequestAt(std::int64_t offset) { m_failingRequest = offset; }
    void failDecodingAt(std::int64_t offset) { m_failingDecode = offset; }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::int64_t> m_asked;
    std::vector<std::int64_t> m_decoded;
    std::promise<void> m_release;
    std::shared_future<void> m_gate;
    std::int64_t m_failingRequest = -1;
    std::int64_t m_failingDecode = -1;
};

// What each take was answered with: "then <next offset>", "last", or "failed: <message>".
class Answers {
public:
    PageReadAhead::Answer record() {
        return [this](PageReadAhead::Page page, std::exception_ptr failure) {
            std::string text =
                page.nextOffset ? "then " + std::to_string(*page.nextOffset) : "last";
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const CloudError& error) {
                    text = "failed: " + error.message;
                }
            }
            const std::lock_guard lock(m_mutex);
            m_seen.push_back(text);
        };
    }
    std::vector<std::string> seen() const {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

class PageReadAheadThreads : public ::testing::Test {
protected:
    // A read-ahead from offset 0 whose first page was taken, with everything it started done.
    std::shared_ptr<PageReadAhead> startAndTakeTheFirstPage() {
        auto readAhead =
            PageReadAhead::start(0, pages.fetch(), pages.decode(), workers, Cancellation::make());
        EXPECT_TRUE(readAhead->take(0, answers.record()));
        workers->stop();
        return readAhead;
    }

    ScriptedPages pages;
    Answers answers;
    const std::shared_ptr<DriveWorkers> workers = std::make_shared<DriveWorkers>(2);
};

TEST_F(PageReadAheadThreads, AsksAndDecodesAtMostTwoPagesAheadAndGoesOnAsTheyAreTaken) {
    const auto readAhead = startAndTakeTheFirstPage();
    EXPECT_EQ(pages.asked(), (std::vector<std::int64_t>{0, 500, 1000}));
    EXPECT_EQ(pages.decoded(), (std::vector<std::int64_t>{0, 500, 1000}));
    EXPECT_EQ(answers.seen(), std::vector<std::string>{"then 500"});

    // Each page taken lets one more be asked for, up to the last.
    for (const std::int64_t offset : {500, 1000, 1500, 2000}) {
        ASSERT_TRUE(readAhead->take(offset, answers.record())) << offset;
    }
    EXPECT_EQ(pages.asked(), (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000}));
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"then 500", "then 1000", "then 1500",
                                                        "then 2000", "last"}));
    // Past the last page, and any page it is not on, it will not bring.
    EXPECT_FALSE(readAhead->take(2500, answers.record()));
    EXPECT_FALSE(readAhead->take(0, answers.record()));
}

TEST_F(PageReadAheadThreads, FailuresAnswerTheirTakeAndAFailedRequestEndsTheReadAhead) {
    pages.failDecodingAt(500);
    pages.failRequestAt(1000);
    const auto readAhead = startAndTakeTheFirstPage();
    ASSERT_TRUE(readAhead->take(500, answers.record()));
    ASSERT_TRUE(readAhead->take(1000, answers.record()));
    EXPECT_EQ(answers.seen(),
              (std::vector<std::string>{"then 500", "failed: bad page",
                                        "failed: tdDrive could not be reached: down"}));
    EXPECT_EQ(pages.asked(), (std::vector<std::int64_t>{0, 500, 1000}));
    EXPECT_FALSE(readAhead->take(1500, answers.record()));
}

TEST_F(PageReadAheadThreads, StoppingAnswersAWaitingTakeOnceAndAsksForNothingMore) {
    pages.hold();
    const auto readAhead =
        PageReadAhead::start(0, pages.fetch(), pages.decode(), workers, Cancellation::make());
    ASSERT_TRUE(readAhead->take(0, answers.record()));
    pages.waitUntilAsked(1);
    // Its answer goes to the second thread while the request holds the first.
    readAhead->stop();
    pages.release();
    workers->stop();
    EXPECT_EQ(answers.seen(),
              std::vector<std::string>{
                  "failed: tdDrive could not be reached: The transfer was cancelled"});
    EXPECT_EQ(pages.asked(), std::vector<std::int64_t>{0});
    EXPECT_TRUE(pages.decoded().empty());
    EXPECT_FALSE(readAhead->take(0, answers.record()));
}

}  // namespace
}  // namespace tidora::drive
