#pragma once
// What the configuration dialogs' tests share: an engine over temporary XDG
// folders (so the registry blocks it writes land in a temporary INI file),
// the messages the dialogs show, and the registry blocks read back.
#include "controls/PromptOK.h"
#include "engine/EngineTestEnv.h"
#include "engine/TEngine.h"
#include "platform/RegistryStore.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = std::make_unique<TEngine>(nullptr, kEditionName);
        SetPromptReceiver([this](const QString& text) { messages << text; });
    }
    void TearDown() override {
        SetPromptReceiver({});
        engine.reset();
    }
    // The block as the registry holds it once the engine has gone.
    std::vector<std::uint8_t> StoredBlock(const char* name) {
        engine.reset();
        std::vector<std::uint8_t> bytes;
        RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, name, bytes);
        return bytes;
    }

    ScopedXdgFolders folders;
    std::unique_ptr<TEngine> engine;
    QStringList messages;
};
