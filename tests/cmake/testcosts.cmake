# The longest test cases under the sanitizers, in seconds: ctest starts the
# costliest first. A clean checkout (CI's) has no times of its own yet, and
# without these it would start the level runs last, in the order they are
# defined, and wait on them alone at the end. Read by ctest after each
# directory's cases are found (halden_test); a name that is gone is ignored,
# so keep it in step when a case is renamed. The times are from a loaded
# machine: only their order counts.
set_tests_properties(DemoBDeathTest.ThePlayerKilledByTheNpcsFireFallsRespawnsAndIsFoughtAgain PROPERTIES COST 557)
set_tests_properties(DemoBSoundTest.TheSoldiersShotsAndStepsAreHeardAcrossTheArena PROPERTIES COST 384)
set_tests_properties(DemoBFightTest.TheNpcPatrolsSeesThePlayerAndFightsFromCoverAsThePlayerShootsBack PROPERTIES COST 380)
set_tests_properties(DemoBDeathTest.ARespawnRestoresHealthAndArmourAndKeepsTheRoundsCarried PROPERTIES COST 380)
set_tests_properties(DemoBDeathTest.TheNpcHitFlinchesAndAfterTenRoundsDiesIntoItsRagdoll PROPERTIES COST 342)
set_tests_properties(DemoBDevToolsTest.TheBlurKeepsNothingOfTheMenuAndEasesOut PROPERTIES COST 243)
set_tests_properties(DemoBChaseTest.TheStickHeldBackKeepsThePlayerInTheChaseCamerasView PROPERTIES COST 206)
set_tests_properties(SampleWholeRunTest.TheMenuShowsAndTheMenuAndTheLevelSound PROPERTIES COST 202)
set_tests_properties(DemoBSoundTest.ThePadScriptIsHeardAndItsShotsAreSeen PROPERTIES COST 177)
set_tests_properties(DemoBCoverTest.APressFacingAWallPutsThePlayerInCoverAlongItUntilAPressLeaves PROPERTIES COST 172)
set_tests_properties(DemoBRunTest.ThePadScriptAimsAtTheNpcAndFiresThreeTimes PROPERTIES COST 147)
set_tests_properties(DemoBDevToolsTest.TheConsoleOverlaysStandApartOverTheOpenConsole PROPERTIES COST 135)
set_tests_properties(DemoBDeathTest.TheNpcsDeathEndsTheLockOnItAndItsMarker PROPERTIES COST 123)
set_tests_properties(DemoBRunTest.TheArenaLoadsTexturedOnItsTerrainAndTheCratesRestOnIt PROPERTIES COST 114)
set_tests_properties(DemoBRunTest.ThePlayerStandsAtTheStartAndWalksAlongItsFacing PROPERTIES COST 86)
set_tests_properties(DemoBDevToolsTest.TheOpenDebugMenuKeepsClearOfTheOverlay PROPERTIES COST 84)
set_tests_properties(DemoBRestartTest.RestartReloadsTheLevelFromItsCheckpoint PROPERTIES COST 79)
set_tests_properties(DemoBRunTest.RoundsAndSightStopAtTheGroundTheWallsAndTheCrates PROPERTIES COST 75)
set_tests_properties(SampleRunTest.TheFrontEndLoadsDemoAAndItsObjectsComeToLife PROPERTIES COST 63)
set_tests_properties(DemoBSoundTest.ARoundIntoEachSurfaceLeavesItsImpactAndAMark PROPERTIES COST 49)
set_tests_properties(DemoBDevToolsTest.F1ShowsTheEditorOverTheSceneAndEscapeLeavesTheSceneAsItWas PROPERTIES COST 49)
set_tests_properties(FirstFramesTest.APrintKeystrokeWritesTheFrameAsABmp PROPERTIES COST 43)
set_tests_properties(FirstFramesTest.TheF1EditorChangesTheNextMatchAndEscapeGivesTheKeyboardBack PROPERTIES COST 42)
set_tests_properties(FirstFramesTest.TheViewportShowsTheZoneAndTheScenePassDrawsTheSame PROPERTIES COST 38)
set_tests_properties(FirstFramesTest.F2ThenHelpShowsTheCommandsInTheDebugConsole PROPERTIES COST 35)
set_tests_properties(ScreenEffectTest.EveryPassPutsBackTheDeviceState PROPERTIES COST 32)
set_tests_properties(ScreenEffectTest.GoldensOfEachBlurTypeAndTintMode PROPERTIES COST 31)
set_tests_properties(ScreenEffectTest.AGlowFrameAddsTheBrightPartScaledAndBlurred PROPERTIES COST 25)

# The sample root's whole run hears the front end's and the level's music on
# the real clock, from a stream the game's frames feed: a machine crowded by
# the other tests stalls those frames long enough to starve the stream next
# to the sounds it measures. It runs on its own.
set_tests_properties(SampleWholeRunTest.TheMenuShowsAndTheMenuAndTheLevelSound PROPERTIES RUN_SERIAL TRUE)
