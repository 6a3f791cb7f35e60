// The read-ahead of a folder listing over a scripted request, on a pool of one thread: a job
// submitted after a step runs once the read-ahead's own job has given the thread back, which is how
// these tests know it has stopped asking.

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

// Pages of a listing of five: offsets 0, 500, ... 2000, each answered with its offset as body;
// a request fails when the test says so, or waits until the test lets it go.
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
            m_askedChanged.notify_all();
            if (gate.valid()) gate.wait();
            if (offset == m_failing) throw CloudError::network("down");
            CloudAPI::RawPage page{.body = std::to_string(offset), .status = 200};
            if (offset < 2000) page.nextOffset = offset + 500;
            return page;
        };
    }
    std::vector<std::int64_t> asked() const {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void waitUntilAsked(std::size_t count) const {
        std::unique_lock lock(m_mutex);
        m_askedChanged.wait(lock, [&] { return m_asked.size() >= count; });
    }
    // Requests wait from now on until release().
    void hold() { m_gate = m_release.get_future().share(); }
    void release() { m_release.set_value(); }
    void failAt(std::int64_t offset) { m_failing = offset; }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_askedChanged;
    std::vector<std::int64_t> m_asked;
    std::promise<void> m_release;
    std::shared_future<void> m_gate;
    std::int64_t m_failing = -1;
};

// What each take was answered with: the body, or "failed: <message>".
class Answers {
public:
    PageReadAhead::Answer record() {
        return [this](CloudAPI::RawPage page, std::exception_ptr failure) {
            std::string text = page.body;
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

// Waits until the single worker has run everything submitted before.
void settle(DriveWorkers& workers) {
    std::promise<void> done;
    workers.submit([&] { done.set_value(); });
    done.get_future().wait();
}

class PageReadAheadThreads : public ::testing::Test {
protected:
    // A read-ahead from offset 0 whose first page was taken and answered.
    std::shared_ptr<PageReadAhead> startAndTakeTheFirstPage() {
        auto readAhead = PageReadAhead::start(0, pages.fetch(), workers, Cancellation::make());
        EXPECT_TRUE(readAhead->take(0, answers.record()));
        settle(*workers);
        settle(*workers);  // the answer was handed on as a job of its own
        return readAhead;
    }

    ScriptedPages pages;
    Answers answers;
    const std::shared_ptr<DriveWorkers> workers = std::make_shared<DriveWorkers>(1);
};

TEST_F(PageReadAheadThreads, AsksAtMostTwoPagesAheadAndGoesOnAsTheyAreTaken) {
    const auto readAhead = startAndTakeTheFirstPage();
    EXPECT_EQ(pages.asked(), (std::vector<std::int64_t>{0, 500, 1000}));
    EXPECT_EQ(answers.seen(), std::vector<std::string>{"0"});

    // Taken pages come at once; each one taken lets one more be asked for, up to the last.
    for (const std::int64_t offset : {500, 1000, 1500, 2000}) {
        ASSERT_TRUE(readAhead->take(offset, answers.record())) << offset;
        settle(*workers);
    }
    EXPECT_EQ(pages.asked(), (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000}));
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"0", "500", "1000", "1500", "2000"}));
    // Past the last page, and any page it is not on, it will not bring.
    EXPECT_FALSE(readAhead->take(2500, answers.record()));
    EXPECT_FALSE(readAhead->take(0, answers.record()));
}

TEST_F(PageReadAheadThreads, AFailedRequestAnswersItsTakeAndEndsTheReadAhead) {
    pages.failAt(500);
    const auto readAhead = startAndTakeTheFirstPage();
    ASSERT_TRUE(readAhead->take(500, answers.record()));
    settle(*workers);
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"0", "failed: tdDrive could not be reached: down"}));
    EXPECT_EQ(pages.asked(), (std::vector<std::int64_t>{0, 500}));
    EXPECT_FALSE(readAhead->take(1000, answers.record()));
}

TEST_F(PageReadAheadThreads, StoppingAnswersAWaitingTakeOnceAndAsksForNothingMore) {
    pages.hold();
    // The answer of the stop goes to the second thread while the request holds the first.
    const auto workers = std::make_shared<DriveWorkers>(2);
    const auto readAhead = PageReadAhead::start(0, pages.fetch(), workers, Cancellation::make());
    ASSERT_TRUE(readAhead->take(0, answers.record()));
    pages.waitUntilAsked(1);
    readAhead->stop();
    pages.release();
    workers->stop();
    EXPECT_EQ(answers.seen(), std::vector<std::string>{"failed: tdDrive could not be reached: The transfer was cancelled"});
    EXPECT_EQ(pages.asked(), std::vector<std::int64_t>{0});
    EXPECT_FALSE(readAhead->take(0, answers.record()));
}

}  // namespace
}  // namespace tidora::drive
