/*
 * Starts detached threads that carry a name, turning a refused start into false, and reads the
 * calling thread's name back.
 */
#include <vesk_async/thread_start.hpp>

#include <pthread.h>

#include <system_error>
#include <thread>

namespace vesk_async {

bool start_detached_thread(const std::string& name, std::move_only_function<void()> body) {
  try {
    // Linux rejects names longer than 15 characters, hence the cut.
    std::thread thread([name = name.substr(0, 15), body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name.c_str());
      body();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string current_thread_name() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace vesk_async
