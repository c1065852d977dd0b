/*
 * Keeps repeated failures from flooding the log. For each subject and cause, a failure is written
 * at most once per period, and repeats within the period are counted and reported with the next
 * written line. recovered writes one closing line for a subject, with the total of unwritten
 * failures, and forgets it. Tracked causes are capped at maxCauses by evicting the one written
 * longest ago, and the counts of evicted causes wait in forgottenHeldBack. One mutex guards all
 * state, and lines are written while it is held.
 */
#include "common/helpers/FailureLog.h"

#include "common/Log.h"

namespace common::helpers {

namespace {

std::string heldBackNote(unsigned long long count)
{
    return " (" + std::to_string(count) + (count == 1 ? " more failure" : " more failures") +
           " of this cause not logged since its last line)";
}

} // namespace

FailureLog::FailureLog(std::chrono::milliseconds period)
    : silence(period)
{
}

void FailureLog::setPeriod(std::chrono::milliseconds period)
{
    std::lock_guard<std::mutex> lock(mutex);
    silence = period;
}

std::chrono::milliseconds FailureLog::period() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return silence;
}

void FailureLog::setWriter(Writer newWriter, void *context)
{
    std::lock_guard<std::mutex> lock(mutex);
    writer = newWriter;
    writerContext = context;
}

// Runs with the mutex held, so a writer that calls back into this FailureLog would block on the
// non-recursive mutex.
void FailureLog::write(bool warning, const std::string &line) const
{
    if (writer)
        writer(warning, line, writerContext);
    else
        Log(warning ? LogLevel::Warning : LogLevel::Info) << line;
}

bool FailureLog::failed(const std::string &subject, const std::string &cause, const std::string &line,
                        Clock::time_point now)
{
    // An empty line becomes "subject: cause".
    return failed(subject, cause, std::vector<std::string>{line.empty() ? subject + ": " + cause : line}, now);
}

bool FailureLog::failed(const std::string &subject, const std::string &cause, const std::vector<std::string> &lines,
                        Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto known = subjects.find(subject);
    // For an unknown subject the iterator stays default-constructed, and isKnown guards every use
    // of it.
    auto found = known != subjects.end() ? known->second.causes.find(cause) : std::map<std::string, Cause>::iterator();
    const bool isKnown = known != subjects.end() && found != known->second.causes.end();
    // Example: with a 60 s period and failures at 0, 10 and 20 s, the first is written and the
    // next two return false, leaving heldBack at 2; a failure at 70 s is written with the note "2
    // more failures".
    if (isKnown && now - found->second.writtenAt < silence) {
        ++found->second.heldBack;
        return false;
    }
    if (!isKnown) {
        if (causeCount >= maxCauses)
            forgetOldest();
        found = subjects[subject].causes.emplace(cause, Cause()).first;
        ++causeCount;
    }
    const unsigned long long heldBack = found->second.heldBack;
    found->second = Cause{now, 0};
    for (std::size_t i = 0; i < lines.size(); ++i)
        write(true, i + 1 < lines.size() || heldBack == 0 ? lines[i] : lines[i] + heldBackNote(heldBack));
    return true;
}

// Scans every cause for the earliest writtenAt and moves its held-back count to forgottenHeldBack;
// if the subject is left empty, the subject and that count are both dropped.
void FailureLog::forgetOldest()
{
    auto oldestSubject = subjects.end();
    std::map<std::string, Cause>::iterator oldest;
    for (auto s = subjects.begin(); s != subjects.end(); ++s) {
        for (auto c = s->second.causes.begin(); c != s->second.causes.end(); ++c) {
            if (oldestSubject == subjects.end() || c->second.writtenAt < oldest->second.writtenAt) {
                oldestSubject = s;
                oldest = c;
            }
        }
    }
    if (oldestSubject == subjects.end())
        return;
    forgottenHeldBack[oldestSubject->first] += oldest->second.heldBack;
    oldestSubject->second.causes.erase(oldest);
    --causeCount;
    // A subject with no cause left is forgotten whole, so that subjects stay bounded too.
    if (oldestSubject->second.causes.empty()) {
        forgottenHeldBack.erase(oldestSubject->first);
        subjects.erase(oldestSubject);
    }
}

bool FailureLog::recovered(const std::string &subject, const std::string &line)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = subjects.find(subject);
    // A subject not currently failing writes nothing and returns false.
    if (found == subjects.end())
        return false;
    unsigned long long heldBack = 0;
    for (const auto &[cause, entry] : found->second.causes)
        heldBack += entry.heldBack;
    if (const auto forgotten = forgottenHeldBack.find(subject); forgotten != forgottenHeldBack.end()) {
        heldBack += forgotten->second;
        forgottenHeldBack.erase(forgotten);
    }
    // Keeps causeCount equal to the total number of causes across all subjects.
    causeCount -= found->second.causes.size();
    subjects.erase(found);
    write(false, heldBack == 0 ? line : line + " (" + std::to_string(heldBack) + " failed attempts not logged)");
    return true;
}

bool FailureLog::failing(const std::string &subject) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return subjects.count(subject) != 0;
}

} // namespace common::helpers
