/*
 * Accepts calls to whatever method through gRPC's generic callback API. Each call gets its own
 * reactor, which reads one message, logs it through Impl::record() and finishes as the returned
 * Answer says. gRPC's threads run the reactors while the test thread scripts answers and reads the
 * log, so both are guarded by one mutex. The destructor waits for the server to end before impl_
 * goes, since the reactors refer to it.
 */
#include "scripted_runtime_service.hpp"

#include <grpcpp/generic/async_generic_service.h>

#include <atomic>
#include <set>
#include <thread>

namespace zq_grpc_test {

struct ScriptedRuntimeService::Impl : grpc::CallbackGenericService {
    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<Received> received;

    // One call: read the request, record it, answer as scripted.
    class Call : public grpc::ServerGenericBidiReactor {
      public:
        Call(Impl& service, grpc::GenericCallbackServerContext* context)
            : service_(service), context_(context) {
            // gRPC holds back operations started before CreateReactor() has returned the reactor,
            // so reading may begin in the constructor.
            StartRead(&request_);
        }

        void OnReadDone(bool ok) override {
            // The read fails when the client ends its side without a message or the call is
            // cancelled.
            if (!ok) {
                finish_once(grpc::Status(grpc::StatusCode::INTERNAL, "no request message"));
                return;
            }
            // Recording comes before answering, so a client that has its reply can already find
            // the request in received(), and silent or failed calls are logged too.
            const Answer answer = service_.record(context_->method(), request_, context_->peer());
            if (answer.silent) return;  // ends in OnCancel
            if (answer.code != grpc::StatusCode::OK) {
                finish_once(grpc::Status(answer.code, answer.message));
            } else if (answer.without_message) {
                finish_once(grpc::Status::OK);
            } else if (!finished_.exchange(true)) {
                grpc::Slice slice(answer.bytes);
                // The buffer is a member because gRPC uses it after this method has returned,
                // until the write is done.
                reply_ = grpc::ByteBuffer(&slice, 1);
                StartWriteAndFinish(&reply_, grpc::WriteOptions(), grpc::Status::OK);
            }
        }

        void OnCancel() override { finish_once(grpc::Status::CANCELLED); }
        // This is the last callback of a call, and nothing else owns the reactor that
        // CreateReactor() allocated.
        void OnDone() override { delete this; }

      private:
        void finish_once(const grpc::Status& status) {
            // OnCancel may run alongside OnReadDone, and a call may be finished only once; the
            // atomic exchange lets just the first of them through.
            if (!finished_.exchange(true)) Finish(status);
        }

        Impl& service_;
        grpc::GenericCallbackServerContext* context_;
        grpc::ByteBuffer request_;
        grpc::ByteBuffer reply_;
        std::atomic<bool> finished_ = false;
    };

    grpc::ServerGenericBidiReactor* CreateReactor(
        grpc::GenericCallbackServerContext* context) override {
        return new Call(*this, context);
    }

    Answer record(const std::string& method, const grpc::ByteBuffer& request,
                  const std::string& peer) {
        std::vector<grpc::Slice> slices;
        std::string bytes;
        // A message may arrive in several slices, which are joined into one string.
        if (request.Dump(&slices).ok()) {
            for (const grpc::Slice& slice : slices) bytes.append(slice.begin(), slice.end());
        }
        std::lock_guard lock(mutex);
        received.push_back({method, std::move(bytes), peer});
        const auto slash = method.rfind('/');
        // "/plc_runtime.PlcRuntime/Start" has its last slash at 23, so the key is "Start" from 24;
        // a path without a slash is used whole.
        auto scripted = answers.find(method.substr(slash == std::string::npos ? 0 : slash + 1));
        // The answer is returned as a copy, so the reactor can use it after the lock is released.
        return scripted == answers.end() ? Answer::reply("") : scripted->second;
    }
};

ScriptedRuntimeService::ScriptedRuntimeService(const std::string& host)
    : host_(host), impl_(std::make_shared<Impl>()) {
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free one; BuildAndStart() stores it in port_.
    builder.AddListeningPort(host + ":0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterCallbackGenericService(impl_.get());
    server_ = builder.BuildAndStart();
}

ScriptedRuntimeService::~ScriptedRuntimeService() {
    if (!server_) return;  // the address could not be bound
    // Calls still held open are cancelled, which finishes them.
    server_->Shutdown(std::chrono::system_clock::now());
    server_->Wait();
}

std::string ScriptedRuntimeService::address() const {
    return "http://" + host_ + ":" + std::to_string(port_);
}

void ScriptedRuntimeService::answer(const std::string& method, Answer answer) {
    std::lock_guard lock(impl_->mutex);
    // A later answer replaces the earlier one and applies to requests recorded from then on.
    impl_->answers[method] = std::move(answer);
}

std::vector<Received> ScriptedRuntimeService::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool ScriptedRuntimeService::wait_for_requests(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass copies the log and releases the lock before sleeping, so the reactors can record
    // meanwhile. The count is checked before the deadline, so a zero timeout still succeeds when
    // enough requests are there.
    while (received().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::size_t ScriptedRuntimeService::connection_count() const {
    std::set<std::string> peers;
    for (const Received& r : received()) peers.insert(r.peer);
    return peers.size();
}

}  // namespace zq_grpc_test
