#include "shell/core/builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Log {
  std::vector<std::string> lines;
};

class FakeService final : public shell::Service {
 public:
  FakeService(std::string name, std::shared_ptr<Log> log, shell::StartResult result = {})
      : name_(std::move(name)), log_(std::move(log)), result_(std::move(result)) {}
  std::string_view name() const override { return name_; }
  shell::StartResult start(shell::Application& app) override {
    log_->lines.push_back("start " + name_ + (app.state().get<int>() ? " (state)" : ""));
    return result_;
  }
  void stop(shell::Application&) override { log_->lines.push_back("stop " + name_); }

 private:
  std::string name_;
  std::shared_ptr<Log> log_;
  shell::StartResult result_;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(Builder, StartsServicesInOrderAndStopsThemInReverse) {
  auto log = std::make_shared<Log>();
  shell::Builder builder;
  builder.service(std::make_unique<FakeService>("one", log))
      .service(std::make_unique<FakeService>("two", log))
      .service(std::make_unique<FakeService>("three", log))
      .manage(std::make_shared<int>(7));
  auto built = builder.build({}, {"horvant"});
  ASSERT_TRUE(built.app);
  EXPECT_FALSE(built.exit_code);
  EXPECT_EQ(log->lines, (Lines{"start one (state)", "start two (state)", "start three (state)"}));
  EXPECT_EQ(*built.app->state().get<int>(), 7);
  built.app.reset();
  EXPECT_EQ(log->lines.size(), 6u);
  EXPECT_EQ((Lines(log->lines.begin() + 3, log->lines.end())),
            (Lines{"stop three", "stop two", "stop one"}));
}

TEST(Builder, AnExitingServiceEndsTheStartBeforeLaterServices) {
  auto log = std::make_shared<Log>();
  shell::Builder builder;
  builder.service(std::make_unique<FakeService>("one", log))
      .service(std::make_unique<FakeService>("single", log, shell::StartResult::exit(0)))
      .service(std::make_unique<FakeService>("later", log));
  auto built = builder.build({}, {"horvant"});
  EXPECT_FALSE(built.app);
  ASSERT_TRUE(built.exit_code);
  EXPECT_EQ(*built.exit_code, 0);
  EXPECT_EQ(built.error, "");
  EXPECT_EQ(log->lines, (Lines{"start one", "start single", "stop one"}));
}

TEST(Builder, AServiceThatEndsTheStartWithAReasonPassesItOnWithItsName) {
  auto log = std::make_shared<Log>();
  shell::Builder builder;
  builder.service(std::make_unique<FakeService>("single", log, shell::StartResult::exit(1, "why")))
      .service(std::make_unique<FakeService>("later", log));
  auto built = builder.build({}, {"horvant"});
  EXPECT_FALSE(built.app);
  ASSERT_TRUE(built.exit_code);
  EXPECT_EQ(*built.exit_code, 1);
  EXPECT_EQ(built.error, "single: why");
  EXPECT_EQ(log->lines, (Lines{"start single"}));
}

TEST(Builder, AFailingServiceReportsItsNameAndError) {
  auto log = std::make_shared<Log>();
  shell::Builder builder;
  builder.service(std::make_unique<FakeService>("store", log, shell::StartResult::failed("disk")))
      .service(std::make_unique<FakeService>("later", log));
  auto built = builder.build({}, {"horvant"});
  EXPECT_FALSE(built.app);
  EXPECT_FALSE(built.exit_code);
  EXPECT_EQ(built.error, "store: disk");
  EXPECT_EQ(log->lines, (Lines{"start store"}));
}

TEST(Builder, RunsInstallStepsBeforeServicesStartAndLeavesSetUpToTheLoop) {
  auto log = std::make_shared<Log>();
  shell::Builder builder;
  bool setup_ran = false;
  builder.service(std::make_unique<FakeService>("one", log));
  builder.install([log](shell::Application& app) {
    log->lines.push_back("install");
    app.state().manage(std::make_shared<int>(1));
  });
  builder.setup([&](shell::Application&) -> std::optional<std::string> {
    setup_ran = true;
    return std::nullopt;
  });
  auto built = builder.build({}, {"horvant", "--minimized"});
  ASSERT_TRUE(built.app);
  EXPECT_EQ(log->lines, (Lines{"install", "start one (state)"}));
  EXPECT_EQ(built.app->args(), (std::vector<std::string>{"horvant", "--minimized"}));
  EXPECT_FALSE(setup_ran) << "set-up belongs to the event loop";
  ASSERT_TRUE(built.app->setup_hook());
  EXPECT_FALSE(built.app->setup_hook()(*built.app));
  EXPECT_TRUE(setup_ran);
}
