/*
 * Checks the per-type module lists: an append links a module in, names it by type and instance
 * number, copies in the environment's size and lets the type's operations define controls. Tests
 * that append make their own context and lists, work through AppendModule and end with
 * FreeAllModules, since the lists chain modules by raw pointer. The rest check the type name table
 * and the naming rule directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/module.h"

using namespace mandra;

namespace {

// Follows the next links from the head, so the result is in list order and a comparison checks
// position as well as name.
std::vector<std::string> Names(const ModuleLists& lists, int type) {
    std::vector<std::string> out;
    for (Module* m = lists.head[type]; m; m = m->next) out.emplace_back(m->name);
    return out;
}

int32_t DefineTwo(Module* m) {
    // Fills slots 9 and 0 out of order and leaves slot 1 alone, so the test can tell defined slots
    // from untouched ones.
    DefineControl(*m, 9, 9, "Strength", -10, 10, 0, 0, 0, kSourceSet, 10, 0);
    DefineControl(*m, 0, 0, "Duration", 1, 1000, 10, 30, 20, kSourceSet, 10, 0);
    return 0;
}
const ModuleOps kTwoControlOps = {DefineTwo, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

TEST(ModuleModel, TypeNamesInStoredOrder) {
    EXPECT_STREQ(kModuleTypeNames[0], "Bezier");
    EXPECT_STREQ(kModuleTypeNames[16], "Cube");
    EXPECT_STREQ(kModuleTypeNames[20], "PlugIn");
    EXPECT_STREQ(kModuleTypeNames[22], "Random");
    EXPECT_EQ(ModuleTypeFromName("Squiggle"), 13);
    EXPECT_EQ(ModuleTypeFromName("bezier"), -1);
}

TEST(ModuleModel, AppendNamesRemoveRenumbers) {
    EngineContext ctx;
    ModuleLists lists{};
    ModuleEnvironment env{640, 480, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) ASSERT_NE(AppendModule(ctx, env, lists, kTypeBezier), nullptr);
    EXPECT_EQ(Names(lists, kTypeBezier), (std::vector<std::string>{"Bezier", "Bezier1", "Bezier2"}));
    EXPECT_EQ(lists.active[kTypeBezier], 1);
    // Taking out the middle of instances 0, 1, 2 must turn the last one into instance 1, so
    // Bezier2 is renamed Bezier1.
    RemoveModule(lists, "Bezier1");
    EXPECT_EQ(Names(lists, kTypeBezier), (std::vector<std::string>{"Bezier", "Bezier1"}));
    EXPECT_EQ(lists.head[kTypeBezier]->next->instance, 1);
    FreeAllModules(lists);
    EXPECT_EQ(lists.head[kTypeBezier], nullptr);
    EXPECT_EQ(lists.active[kTypeBezier], 0);
}

TEST(ModuleModel, CreateBindsOpsAndDefinesControls) {
    EngineContext ctx;
    // Has to be set before the append, because that is when the controls get defined.
    ctx.module_ops[kTypeStar] = &kTwoControlOps;
    ModuleLists lists{};
    Module* m = AppendModule(ctx, ModuleEnvironment{320, 200, nullptr, nullptr}, lists, kTypeStar);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->width, 320);
    EXPECT_EQ(m->height, 200);
    EXPECT_TRUE(m->controls[9].defined);
    EXPECT_STREQ(m->controls[0].name, "Duration");
    EXPECT_FLOAT_EQ(m->controls[0].phase, 0.5f);
    EXPECT_FALSE(m->controls[1].defined);
    EXPECT_EQ(m->lists, &lists);
    // A copy of the record is a working module with the same controls.
    Module copy = *m;
    copy.next = nullptr;
    EXPECT_EQ(copy.controls[0].value, 20);
    FreeAllModules(lists);
}

TEST(ModuleModel, SequencerAndPlugInGetNoOperations) {
    EngineContext ctx;
    ModuleLists lists{};
    ModuleEnvironment env{};
    Module* seq = AppendModule(ctx, env, lists, kTypeSequencer);
    Module* plug = AppendModule(ctx, env, lists, kTypePlugIn);
    ASSERT_TRUE(seq && plug);
    EXPECT_EQ(seq->ops.draw, nullptr);
    EXPECT_EQ(plug->ops.draw, nullptr);
    Module* bez = AppendModule(ctx, env, lists, kTypeBezier);
    EXPECT_NE(bez->ops.draw, nullptr);  // unbuilt types still draw (nothing)
    EXPECT_EQ(bez->ops.draw(bez), 0);
    FreeAllModules(lists);
}

TEST(ModuleModel, NamingRule) {
    char name[kModuleNameBytes];
    // Instance 0 gives the bare type name; 12 is written straight after it.
    ModuleName(name, kTypeRandom, 0);
    EXPECT_STREQ(name, "Random");
    ModuleName(name, kTypeWipe, 12);
    EXPECT_STREQ(name, "Wipe12");
}
