// Loaded before every page unit test. Queries that wait for the page (findBy…, waitFor) get ten
// seconds instead of one: preparing a few MB of attachments or drawing a large view takes longer
// than a second when the machine is busy. Like the test timeout, a limit against hangs only: a
// query ends as soon as what it waits for is there.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
