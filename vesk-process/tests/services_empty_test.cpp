// This binary registers no service and no notification handler.
#include <vesk_process/services.hpp>

#include <gtest/gtest.h>

namespace {

TEST(EmptyRegistries, InitializeAndNotificationDoNothing) {
  EXPECT_NO_THROW(vesk_process::services::initialize());
  EXPECT_NO_THROW(vesk_process::services::initialize());
  EXPECT_NO_THROW(vesk_process::services::notification(vesk_process::services::Registered{}));
}

}  // namespace
