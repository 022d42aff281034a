# The layers of the tree, written once. Each component is a folder (the
# longest matching folder names a file's component) and the components it
# may use directly; what those use, it may use too. Dependencies point
# downward only: a component never uses one that uses it.
#
#   corvex_layer(<component> USES <component>... [LINKS <component>...]
#                [TESTS_USE <component>...])
#
# USES       headers it may include and targets it may link;
# LINKS      targets it may link without including their headers (the
#            miniport links the NDIS host that implements platform/ndis.h);
# TESTS_USE  what its tests, test support and benchmarks may use besides.
#
# Code under a `tests/`, `testing/` or `bench/` folder is test code: it may
# include any component's `testing/` headers; production code never does, and
# no production target links a test target.
#
# The dependency test (scripts/check-layers.cmake) reads this table;
# docs/ARCHITECTURE.md draws it.

set(CORVEX_COMPONENTS "")
macro(corvex_layer name)
    cmake_parse_arguments(_L "" "" "USES;LINKS;TESTS_USE" ${ARGN})
    list(APPEND CORVEX_COMPONENTS ${name})
    set(CORVEX_USES_${name} ${_L_USES})
    set(CORVEX_LINKS_${name} ${_L_LINKS})
    set(CORVEX_TESTS_USE_${name} ${_L_TESTS_USE})
endmacro()

# ---- The contract and the platform -------------------------------------------------------------
corvex_layer(contract)
corvex_layer(platform)
corvex_layer(platform/clock USES platform)
corvex_layer(platform/posix USES platform TESTS_USE platform/clock)
corvex_layer(platform/text)
corvex_layer(platform/eventlog USES platform platform/posix)
corvex_layer(platform/sqlite USES platform platform/posix platform/clock)
corvex_layer(platform/ndishost
    USES platform platform/posix platform/clock platform/sqlite platform/text platform/eventlog)
corvex_layer(platform/driverlink USES contract platform platform/posix platform/clock)
corvex_layer(platform/qt USES platform platform/posix platform/clock platform/sqlite)
corvex_layer(platform/fakedesktop USES platform platform/posix platform/clock platform/sqlite)

# ---- The simulated adapter and its radio world -------------------------------------------------
corvex_layer(sim USES contract platform)
corvex_layer(sim/adapter USES sim platform/clock platform/posix)
corvex_layer(sim/cardservices USES sim/adapter)
corvex_layer(sim/world USES sim/adapter sim/cardservices TESTS_USE platform/posix)

# ---- The miniport ------------------------------------------------------------------------------
corvex_layer(driver USES contract platform LINKS platform/ndishost)
corvex_layer(driver/hw USES driver)
corvex_layer(driver/ndis USES driver/hw)
# The driver's tests run it on the NDIS host over simulated adapters.
set(CORVEX_TESTS_USE_driver_all driver/ndis platform/ndishost sim/world sim/cardservices host
    platform/posix)
foreach(part driver driver/hw driver/ndis)
    set(CORVEX_TESTS_USE_${part} ${CORVEX_TESTS_USE_driver_all})
endforeach()

# ---- The adapter setup library ----------------------------------------------------------------
corvex_layer(ornis USES platform platform/posix platform/sqlite platform/ndishost
    TESTS_USE platform/fakedesktop platform/clock)
corvex_layer(ornis/views USES ornis platform/qt TESTS_USE platform/clock)

# ---- The driver host ---------------------------------------------------------------------------
corvex_layer(host
    USES driver platform/ndishost platform/driverlink platform/eventlog platform/posix sim/world
         ornis
    TESTS_USE platform/sqlite)

# ---- The access library and the programs' adapter ----------------------------------------------
corvex_layer(radiocard USES contract platform/driverlink platform/clock
    TESTS_USE host platform/posix)
corvex_layer(adapter/quality USES contract)
corvex_layer(adapter/profile USES contract TESTS_USE platform/posix)
corvex_layer(adapter/session TESTS_USE platform/posix)
corvex_layer(adapter/card USES radiocard adapter/quality
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(adapter/diagnostics USES radiocard TESTS_USE adapter/card platform/posix)

# ---- Programs ----------------------------------------------------------------------------------
corvex_layer(kestra/qtsupport USES platform/qt)
corvex_layer(kestra/controls USES platform/qt)
corvex_layer(kestra/core USES adapter/card
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(kestra/options USES kestra/core kestra/qtsupport platform/qt
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(kestra/reports USES kestra/core kestra/controls kestra/qtsupport platform/qt
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(kestra/properties USES kestra/core kestra/qtsupport platform/qt adapter/profile
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(kestra/profiles USES kestra/properties
    TESTS_USE platform/sqlite platform/fakedesktop host driver/ndis platform/ndishost)
corvex_layer(kestra/link
    USES kestra/core kestra/reports kestra/controls kestra/qtsupport platform/qt adapter/session
    TESTS_USE platform/sqlite platform/fakedesktop platform/posix)
corvex_layer(kestra/firmware USES kestra/core kestra/qtsupport platform/qt platform/posix
    TESTS_USE platform/sqlite platform/fakedesktop platform/posix)
corvex_layer(kestra/diagnostics
    USES kestra/core kestra/firmware kestra/qtsupport platform/qt adapter/diagnostics platform/posix
    TESTS_USE platform/sqlite platform/fakedesktop platform/posix)
corvex_layer(kestra/app
    USES kestra/options kestra/reports kestra/properties kestra/profiles kestra/link
         kestra/firmware kestra/diagnostics
         platform/sqlite platform/posix
    TESTS_USE host platform/fakedesktop)
corvex_layer(kestra USES kestra/app)
corvex_layer(rangeview/core USES adapter/card platform/posix
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(rangeview/panes USES rangeview/core TESTS_USE platform/qt)
corvex_layer(rangeview/app USES rangeview/core rangeview/panes platform/qt platform/sqlite
    TESTS_USE host platform/fakedesktop)
corvex_layer(rangeview USES rangeview/app)
corvex_layer(lockly/core USES adapter/card platform/posix
    TESTS_USE platform/sqlite platform/fakedesktop)
corvex_layer(lockly/app USES lockly/core platform/qt platform/sqlite platform/posix
    TESTS_USE host platform/fakedesktop)
corvex_layer(lockly USES lockly/app)
corvex_layer(tools/fwimage USES contract TESTS_USE platform/posix)
corvex_layer(tools/kreg USES platform/sqlite platform/text TESTS_USE platform/posix)
corvex_layer(tools/radioctl USES radiocard adapter/quality adapter/session adapter/diagnostics
    platform/eventlog platform/posix)
corvex_layer(tools/simscript USES sim/world)
corvex_layer(tools/radfile USES adapter/profile TESTS_USE platform/posix)
corvex_layer(tools/ornisn4d USES host platform/sqlite LINKS driver)
corvex_layer(tools/ornis-setup USES ornis ornis/views platform/qt platform/sqlite platform/clock
    TESTS_USE platform/posix platform/ndishost)
corvex_layer(tools/lockly-passwd USES lockly/core platform/sqlite platform/posix
    TESTS_USE platform/posix)
corvex_layer(tools USES tools/fwimage tools/kreg tools/radfile tools/radioctl tools/simscript tools/ornisn4d
    tools/ornis-setup tools/lockly-passwd)
corvex_layer(bench USES host radiocard)
corvex_layer(fuzz USES sim/adapter platform/driverlink tools/kreg)

# corvex_write_targets(<file>): at the end of configuration, lists every
# target of the tree with its folder, whether it is test code, and the
# project targets it links, for the dependency test.
function(corvex_write_targets file)
    set(lines "")
    set(dirs ${PROJECT_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
        foreach(t IN LISTS targets)
            get_target_property(type ${t} TYPE)
            if(type STREQUAL "INTERFACE_LIBRARY")
                # A header-only library names its headers as interface sources.
                get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
                get_target_property(srcs ${t} INTERFACE_SOURCES)
                if(NOT srcs)
                    set(srcs "")
                endif()
            else()
                get_target_property(links ${t} LINK_LIBRARIES)
                get_target_property(srcs ${t} SOURCES)
            endif()
            if(NOT links)
                set(links "")
            endif()
            # Test code: built from tests/, testing/ or bench/ folders.
            set(kind prod)
            foreach(s IN LISTS srcs)
                if(IS_ABSOLUTE "${s}")
                    file(RELATIVE_PATH s ${PROJECT_SOURCE_DIR} ${s})
                else()
                    set(s "${rel}/${s}")
                endif()
                if(s MATCHES "(^|/)(tests|testing|bench|fuzz)/")
                    set(kind test)
                endif()
            endforeach()
            set(names "")
            foreach(l IN LISTS links)
                if(TARGET ${l} AND l MATCHES "^[A-Za-z0-9_]+$")
                    list(APPEND names ${l})
                endif()
            endforeach()
            list(JOIN names "," names)
            list(APPEND lines "${t}|${rel}|${kind}|${names}")
        endforeach()
    endwhile()
    list(JOIN lines "\n" text)
    file(WRITE ${file} "${text}\n")
endfunction()
