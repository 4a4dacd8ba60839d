/*
 * Reads and sets the text of one X selection over a private xcb connection served by its own
 * thread. Callers queue a closure, wake the thread through an eventfd and block on a future that
 * the thread fulfils. Reading asks the selection's owner for UTF-8 unless this worker owns it;
 * writing takes ownership, after which other clients' requests are answered from the stored text.
 * Texts too large for one property travel in INCR chunks, each step driven by a property event and
 * bounded by a deadline. Ownership, reads and transfers are touched only by that thread, so the
 * lock covers just the queue and its flags.
 */
#include "linux/x11/SystemClipboard.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

#include "kit/Log.hpp"
#include "linux/x11/XcbReply.hpp"

namespace norvale {
namespace {

const Logger log("services");
using Clock = std::chrono::steady_clock;

}  // namespace

class SystemClipboard::Worker {
public:
    // When the connection fails, connection_ stays null and no thread starts: read and write then
    // return at once and the destructor has nothing to join. The atom round trips below run on the
    // caller's thread, before the worker thread shares the connection.
    Worker(const std::string& selection, const std::string& display, std::chrono::milliseconds patience)
        : patience_(patience) {
        connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            log.error("clipboard: cannot open the X display ", display.empty() ? "$DISPLAY" : display);
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        // A transfer larger than one core request goes in INCR chunks; keep room for the request header.
        chunk_ = size_t(setup->maximum_request_length) * 4 - 64;
        window_ = xcb_generate_id(connection_);
        // Property events on this window bring both the server time a write waits for and the
        // chunks of an incoming INCR transfer.
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        selection_ = atom(selection);
        utf8_ = atom("UTF8_STRING");
        textPlain_ = atom("text/plain;charset=utf-8");
        targets_ = atom("TARGETS");
        timestamp_ = atom("TIMESTAMP");
        incr_ = atom("INCR");
        property_ = atom("NORVALE_SELECTION");
        stamp_ = atom("NORVALE_TIMESTAMP");
        xcb_flush(connection_);
        // Created before the thread, which polls it from its first round. Non-blocking, so
        // draining it can never stall the loop.
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }

    // The thread uses both the eventfd and the connection, so it is joined before either is
    // closed. Before it ends, fail() answers every caller still blocked.
    ~Worker() {
        if (thread_.joinable()) {
            {
                std::lock_guard guard(lock_);
                stopping_ = true;
            }
            poke();
            thread_.join();
        }
        if (wake_ >= 0) close(wake_);
        if (connection_) xcb_disconnect(connection_);
    }

    // Blocks until the thread answers, so it must not be called from a task on that thread. An
    // owner with empty text gives an empty string; nullopt means no text could be had. The promise
    // is shared because std::function needs a copyable closure and a promise can only be moved.
    std::optional<std::string> read() {
        if (!connection_) return std::nullopt;
        auto request = std::make_shared<std::promise<std::optional<std::string>>>();
        auto answer = request->get_future();
        if (!enqueue([this, request] { startRead(request); })) return std::nullopt;
        return answer.get();
    }

    // Returns once the attempt to take the selection is over, so a following read on the same
    // thread sees the new text if it succeeded. The caller gets no result either way.
    void write(const std::string& text) {
        if (!connection_) {
            log.error("clipboard: no X display, the text is not set");
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        if (!enqueue([this, text, done] { startWrite(text, done); })) return;
        finished.get();
    }

private:
    using ReadPromise = std::shared_ptr<std::promise<std::optional<std::string>>>;

    // The one conversion in progress. Each INCR chunk moves the deadline on, so it limits the
    // owner's silence and not the length of the whole transfer.
    struct PendingRead {
        ReadPromise promise;
        Clock::time_point deadline;
        bool incremental = false;
        std::string received;
    };
    // A write waiting for its server time.
    struct PendingWrite {
        std::string text;
        std::shared_ptr<std::promise<void>> done;
    };
    // An INCR transfer of our text to another client, one chunk per deletion of its property.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> text;
        size_t offset = 0;
        Clock::time_point deadline;
    };

    // Waits for a server round trip. The atom is created if it does not exist yet, so NONE comes
    // back only when the request itself fails.
    xcb_atom_t atom(const std::string& name) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.data()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The flags are tested under the same lock that fail() holds while it sets broken_ and takes
    // the last tasks. A task is therefore either refused here or run later, and no caller is left
    // waiting on a forgotten one.
    bool enqueue(std::function<void()> task) {
        {
            std::lock_guard guard(lock_);
            if (stopping_ || broken_) return false;
            tasks_.push_back(std::move(task));
        }
        poke();
        return true;
    }

    void poke() {
        uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    // --- on the clipboard thread ---

    void run() {
        while (true) {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard guard(lock_);
                if (stopping_) break;
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) task();
            // Waiting for a reply inside a task or handler can move events from the socket into
            // xcb's own queue, where poll would not see them. The queue is therefore emptied
            // before the thread sleeps.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) {
                log.error("clipboard: lost the X display");
                break;
            }
            expire(Clock::now());
            // xcb buffers requests; without the flush the thread could sleep while waiting for an
            // answer to something it never sent.
            xcb_flush(connection_);
            pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
            // An interrupted poll is no failure: revents is still zero from the initialiser, and
            // the loop simply goes round again.
            if (poll(fds, 2, timeoutMs()) < 0 && errno != EINTR) break;
            if (fds[1].revents) {
                uint64_t count;
                (void)!::read(wake_, &count, sizeof count);
            }
        }
        fail();
    }

    // Ends everything still waiting, so no caller waits for a thread that has stopped.
    void fail() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard guard(lock_);
            broken_ = true;
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();  // reads answer at once, writes end unset
        // This also starts the first queued read, which sees broken_ and ends at once; the loop
        // below ends the others.
        if (read_) finishRead(std::nullopt);
        for (auto& r : queuedReads_) r->set_value(std::nullopt);
        queuedReads_.clear();
        for (auto& w : pendingWrites_) w.done->set_value();
        pendingWrites_.clear();
    }

    // Milliseconds to the nearest deadline, or -1 to sleep until an event or a poke. Rounding up
    // matters: 0.4 ms left gives 1, where 0 would spin until the deadline. A deadline already past
    // gives 0, and a wait capped at a minute is just worked out again on the next round.
    int timeoutMs() const {
        std::optional<Clock::time_point> next;
        if (read_) next = read_->deadline;
        for (const auto& t : transfers_)
            if (!next || t.deadline < *next) next = t.deadline;
        if (!next) return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, 60000));
    }

    void expire(Clock::time_point now) {
        if (read_ && now >= read_->deadline) {
            log.warning("clipboard: the selection owner did not answer in time");
            xcb_delete_property(connection_, window_, property_);
            finishRead(std::nullopt);
        }
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (now >= it->deadline) {
                auto requestor = it->requestor;
                // Erased first, because stopWatching looks for transfers that remain to the same
                // window.
                it = transfers_.erase(it);
                stopWatching(requestor);
            } else {
                ++it;
            }
        }
    }

    void startRead(const ReadPromise& promise) {
        if (broken_) {
            promise->set_value(std::nullopt);
            return;
        }
        // While owned_ is set text_ is too, so our own text is returned without asking the server.
        if (owned_) {
            promise->set_value(*text_);
            return;
        }
        // Every conversion is delivered into the same property, so only one runs at a time and
        // later reads wait their turn.
        if (read_) {
            queuedReads_.push_back(promise);
            return;
        }
        read_ = PendingRead{promise, Clock::now() + patience_};
        // Removes anything left from an earlier read, so that old contents are not mistaken for
        // this answer.
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, selection_, utf8_, property_, XCB_CURRENT_TIME);
    }

    // Needs read_ to be set. It is cleared before the next queued read starts, since startRead
    // would otherwise put that read back in the queue.
    void finishRead(std::optional<std::string> text) {
        auto promise = read_->promise;
        read_.reset();
        promise->set_value(std::move(text));
        if (!queuedReads_.empty()) {
            auto next = queuedReads_.front();
            queuedReads_.pop_front();
            startRead(next);
        }
    }

    // Only the first half of a write: completeWrite finishes it when the property event brings the
    // time. Until then ownership is unchanged, and a read still gets the previous text.
    void startWrite(const std::string& text, const std::shared_ptr<std::promise<void>>& done) {
        if (broken_) {
            done->set_value();
            return;
        }
        // Owning a selection takes a real server time; an empty append to our own window yields one.
        pendingWrites_.push_back({text, done});
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, stamp_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    }

    // Each queued write made one append, and the events return in the same order, so the oldest
    // write takes the time that arrives first.
    void completeWrite(xcb_timestamp_t time) {
        if (pendingWrites_.empty()) return;
        auto write = std::move(pendingWrites_.front());
        pendingWrites_.pop_front();
        xcb_set_selection_owner(connection_, window_, selection_, time);
        // The server silently ignores a claim whose time is older than the selection's last
        // change, so the owner is asked for to learn whether the claim held.
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
        if (owner && owner->owner == window_) {
            owned_ = true;
            ownedSince_ = time;
            // A new string replaces the old one instead of overwriting it, because transfers under
            // way still read from the text they started with.
            text_ = std::make_shared<const std::string>(write.text);
        } else {
            log.error("clipboard: could not take the selection");
        }
        write.done->set_value();
    }

    void handle(xcb_generic_event_t* event) {
        // The top bit marks events sent by another client, as selection answers are: 159 & 0x7f
        // gives 31, SelectionNotify.
        switch (event->response_type & 0x7f) {
            case 0:
                break;  // an error for a window that went away; the transfer's deadline cleans up
            case XCB_SELECTION_REQUEST:
                serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_CLEAR: {
                auto& clear = *reinterpret_cast<xcb_selection_clear_event_t*>(event);
                if (clear.selection == selection_ && clear.owner == window_) {
                    owned_ = false;
                    text_.reset();
                }
                break;
            }
            case XCB_SELECTION_NOTIFY:
                received(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
                break;
            case XCB_PROPERTY_NOTIFY:
                propertyChanged(*reinterpret_cast<xcb_property_notify_event_t*>(event));
                break;
            default:
                break;
        }
    }

    // Every request is answered with a notify, even a refused one, whose property is then NONE;
    // otherwise the requestor would wait in vain.
    void serve(const xcb_selection_request_event_t& request) {
        // Older clients name no property; the convention is then to use the target atom as the
        // property.
        xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        // A request dated before we took the selection was meant for the previous owner. With
        // ownedSince_ at 5000, a time of 4990 is refused, while 5000 and XCB_CURRENT_TIME are
        // served.
        bool current = owned_ && request.selection == selection_ &&
                       (request.time == XCB_CURRENT_TIME || request.time >= ownedSince_);
        bool answered = false;
        if (current && request.target == targets_) {
            xcb_atom_t list[] = {targets_, timestamp_, utf8_, textPlain_};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                4, list);
            answered = true;
        } else if (current && request.target == timestamp_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &ownedSince_);
            answered = true;
        } else if (current && (request.target == utf8_ || request.target == textPlain_)) {
            if (text_->size() <= chunk_) {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target,
                                    8, uint32_t(text_->size()), text_->data());
            } else {
                log.debug("clipboard: sending the text in chunks");
                uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Selected before the notify goes out, since the requestor's deletion of the INCR
                // property is what asks for the first chunk and would otherwise go unseen.
                xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &mask);
                // An INCR size is only a lower bound for the receiver, so capping it for huge
                // texts is allowed.
                uint32_t size = uint32_t(std::min<size_t>(text_->size(), UINT32_MAX));
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1,
                                    &size);
                transfers_.push_back({request.requestor, property, request.target, text_, 0, Clock::now() + patience_});
            }
            answered = true;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = answered ? property : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&notify));
    }

    void received(const xcb_selection_notify_event_t& notify) {
        // Drops answers nobody waits for, and any notify during an INCR transfer, which goes on
        // through property events alone.
        if (!read_ || read_->incremental || notify.requestor != window_ || notify.selection != selection_) return;
        if (notify.property == XCB_ATOM_NONE) {
            finishRead(std::nullopt);  // no owner, or no text
            return;
        }
        auto reply = takeProperty();
        if (!reply) {
            finishRead(std::nullopt);
            return;
        }
        if (reply->type == incr_) {
            // Deleting the property (done by the read) asks the owner for the first chunk.
            log.debug("clipboard: receiving the selection in chunks");
            read_->incremental = true;
            read_->deadline = Clock::now() + patience_;
            return;
        }
        // Type NONE means the property does not exist, and text must come as 8-bit units. A valid
        // property of length zero passes and yields an empty string.
        if (reply->type == XCB_ATOM_NONE || reply->format != 8) {
            finishRead(std::nullopt);
            return;
        }
        auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        finishRead(std::string(data, size_t(xcb_get_property_value_length(reply.get()))));
    }

    // Reads and deletes our property, the transfer's next part.
    XcbReply<xcb_get_property_reply_t> takeProperty() {
        // The length is in four-byte units, so this asks for nearly 4 GiB, in effect the whole
        // value. The server deletes the property only if nothing is left unread.
        return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
    }

    // On our own window this completes writes and collects incoming chunks; on other windows a
    // deletion asks for the next outgoing chunk. The state is checked because our own deletions
    // raise events here too.
    void propertyChanged(const xcb_property_notify_event_t& event) {
        if (event.window == window_) {
            if (event.atom == stamp_ && event.state == XCB_PROPERTY_NEW_VALUE) {
                completeWrite(event.time);
            } else if (event.atom == property_ && event.state == XCB_PROPERTY_NEW_VALUE && read_ && read_->incremental) {
                auto reply = takeProperty();
                int length = reply ? xcb_get_property_value_length(reply.get()) : 0;
                // An empty chunk is the sender's end mark. A failed read ends the transfer as
                // well, but with nullopt, so partial text is not passed off as complete.
                if (!reply || length == 0) {
                    std::optional<std::string> text;
                    if (reply) text = std::move(read_->received);
                    finishRead(std::move(text));
                } else {
                    read_->received.append(static_cast<const char*>(xcb_get_property_value(reply.get())), size_t(length));
                    read_->deadline = Clock::now() + patience_;
                }
            }
            return;
        }
        if (event.state != XCB_PROPERTY_DELETE) return;
        auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
            return t.requestor == event.window && t.property == event.atom;
        });
        if (it == transfers_.end()) return;
        // With a chunk_ of 262076, a text of 600000 bytes goes out as 262076, 262076 and 75848
        // bytes, then 0 once the offset reaches the end.
        size_t length = std::min(chunk_, it->text->size() - it->offset);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                            uint32_t(length), it->text->data() + it->offset);
        if (length == 0) {  // the empty chunk that ends the transfer has gone out
            auto requestor = it->requestor;
            transfers_.erase(it);
            stopWatching(requestor);
            return;
        }
        it->offset += length;
        it->deadline = Clock::now() + patience_;
    }

    // Our event mask covers the requestor's whole window, not one property, so clearing it while
    // another transfer to that window runs would stall that transfer.
    void stopWatching(xcb_window_t requestor) {
        bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                [&](const Transfer& t) { return t.requestor == requestor; });
        if (more) return;
        uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
    }

    std::chrono::milliseconds patience_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    size_t chunk_ = 0;
    xcb_atom_t selection_ = 0, utf8_ = 0, textPlain_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, property_ = 0,
               stamp_ = 0;
    int wake_ = -1;
    std::thread thread_;

    // Guards the three members that follow.
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool broken_ = false;  // guarded by lock_ for enqueue; the thread sets it last

    // Clipboard thread only.
    bool owned_ = false;
    xcb_timestamp_t ownedSince_ = 0;
    std::shared_ptr<const std::string> text_;
    std::optional<PendingRead> read_;
    std::deque<ReadPromise> queuedReads_;
    std::deque<PendingWrite> pendingWrites_;
    std::list<Transfer> transfers_;
};

// A missing name and an empty one both select CLIPBOARD; "PRIMARY", for example, would work on
// that selection instead.
SystemClipboard::SystemClipboard(std::optional<std::string> pasteboardName, std::string display,
                                 std::chrono::milliseconds patience)
    : selectionName_(pasteboardName && !pasteboardName->empty() ? *pasteboardName : "CLIPBOARD"),
      worker_(std::make_unique<Worker>(selectionName_, display, patience)) {}

// Defined here because unique_ptr needs the complete Worker type to destroy it.
SystemClipboard::~SystemClipboard() = default;

std::optional<std::string> SystemClipboard::readText() { return worker_->read(); }

void SystemClipboard::writeText(const std::string& text) { worker_->write(text); }

}  // namespace norvale
